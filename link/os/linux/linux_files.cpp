#include "link/os/linux/linux_os.h"
#include "link/os/linux/direct_io_alignment.h"
#include "link/os/linux/uncached_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace os {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether the close reported an error.
    bool close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

int open_retrying(const std::string& path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::string folder_of(const std::string& path)
{
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::int64_t LinuxOs::write_file(const std::string& path, const std::uint8_t* data,
                                 std::uint32_t length, CreateMode mode)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::new_only ? O_EXCL : O_TRUNC);
    FileDescriptor file(open_retrying(path, flags, 0666));
    if (!file.valid())
        return -1;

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
        return 0;
    return written;
}

std::int64_t LinuxOs::read_file_uncached(const std::string& path, std::uint64_t offset,
                                         std::uint8_t* destination, std::uint32_t length)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - length)
        return 0;
    FileDescriptor direct(open_retrying(path, O_RDONLY | O_CLOEXEC | O_DIRECT));
    if (direct.valid())
        return read_direct(direct.get(), offset, destination, length,
                           direct_io_alignment(direct.get(), sys_root_));
    if (errno != EINVAL)
        return -1;

    // This file system refuses O_DIRECT at open.
    FileDescriptor cached(open_retrying(path, O_RDONLY | O_CLOEXEC));
    if (!cached.valid())
        return -1;
    return read_dropping_cache(cached.get(), offset, destination, length);
}

bool LinuxOs::rename_replacing(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // Make the new name itself durable. The rename has happened either way,
    // so a folder that cannot be synced does not undo the success.
    FileDescriptor folder(open_retrying(folder_of(to), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return true;
}

void LinuxOs::remove_file(const std::string& path)
{
    ::unlink(path.c_str());
}

} // namespace os
