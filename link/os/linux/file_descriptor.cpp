#include "link/os/linux/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace os {

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileDescriptor::close()
{
    return ::close(release()) == 0;
}

int FileDescriptor::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int open_retrying(const std::string& path, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::open(path.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::optional<std::uint32_t> write_synced(FileDescriptor& file, const std::uint8_t* data,
                                          std::uint32_t length)
{
    std::uint32_t written = 0;
    while (written < length) {
        ssize_t n = ::write(file.get(), data + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::uint32_t>(n);
    }
    // The reader sees only its medium, and a saved image must survive the
    // stick being pulled: bytes not known to be on the medium do not count.
    if (::fsync(file.get()) != 0 || !file.close())
        return std::nullopt;
    return written;
}

} // namespace os
