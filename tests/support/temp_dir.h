#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path (UTF-8), ending in the system's separator: usable as
    // a drive root.
    const std::string& root() const { return root_; }
    std::string path(const std::string& name) const { return root_ + name; }

private:
    std::string root_;
};

// Whole-file helpers for fixtures; a missing file reads as empty.
std::vector<std::uint8_t> read_whole(const std::string& path);
void write_whole(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool file_exists(const std::string& path);
