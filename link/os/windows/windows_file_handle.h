#pragma once
// An open file handle and the few calls that the file primitives share.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace os {

// Closes a file handle when it goes.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// CreateFileW on a UTF-8 path; INVALID_HANDLE_VALUE with ERROR_INVALID_NAME
// when the path is not valid UTF-8.
HANDLE open_path(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                 DWORD flags);

// Writes `length` bytes and flushes them to the medium. Result: the bytes
// written (fewer when the medium is full); none when they are not known to be
// on the medium.
std::optional<std::uint32_t> write_flushed(const FileHandle& file, const std::uint8_t* data,
                                           std::uint32_t length);

} // namespace os
