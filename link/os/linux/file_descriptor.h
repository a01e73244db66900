#pragma once
// An open file descriptor and the few calls that the file primitives share.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace os {

// Closes the descriptor when it goes, unless close() took it already.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether the close reported an error.
    bool close();
    // Hands the descriptor over without closing it.
    int release();

private:
    int fd_;
};

// open(2), tried again when a signal interrupts it.
int open_retrying(const std::string& path, int flags, mode_t mode = 0);

// Writes `length` bytes, syncs them to the medium and closes the file.
// Result: the bytes written (fewer when the medium is full); none when they
// are not known to be on the medium.
std::optional<std::uint32_t> write_synced(FileDescriptor& file, const std::uint8_t* data,
                                          std::uint32_t length);

} // namespace os
