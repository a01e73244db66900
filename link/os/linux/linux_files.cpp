#include "link/os/linux/linux_os.h"
#include "link/os/linux/direct_io_alignment.h"
#include "link/os/linux/file_descriptor.h"
#include "link/os/linux/uncached_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace os {

namespace {

// Whether the open file is a regular file. If it is, its reads and writes
// wait again as usual; if not, errno tells why it is refused.
bool settle_regular_file(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EPERM;
        return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Only a regular file counts as a file here. Whoever made the medium chose
// what else its names are: a link to one of the user's files must not be
// written through or read out, and opening a pipe or a device must not wait
// for a partner that never comes. -1 when the file cannot be opened or is not
// a regular file.
int open_regular_file(const std::string& path, int flags, mode_t mode = 0)
{
    int fd = open_retrying(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd >= 0 && !settle_regular_file(fd)) {
        int refusal = errno;
        ::close(fd);
        errno = refusal;
        return -1;
    }
    return fd;
}

} // namespace

std::int64_t LinuxOs::write_file(const std::string& path, const std::uint8_t* data,
                                 std::uint32_t length)
{
    FileDescriptor file(open_regular_file(path, O_WRONLY | O_CREAT, 0666));
    if (!file.valid())
        return -1;
    // An existing file is emptied only now that it is known to be a plain file.
    if (::ftruncate(file.get(), 0) != 0)
        return -1;
    return write_synced(file, data, length);
}

std::int64_t LinuxOs::read_file_uncached(const std::string& path, std::uint64_t offset,
                                         std::uint8_t* destination, std::uint32_t length)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - length)
        return 0;
    FileDescriptor direct(open_regular_file(path, O_RDONLY | O_DIRECT));
    if (direct.valid())
        return read_direct(direct.get(), offset, destination, length,
                           direct_io_alignment(direct.get(), sys_root_));
    if (errno != EINVAL)
        return -1;

    // This file system refuses O_DIRECT at open.
    FileDescriptor cached(open_regular_file(path, O_RDONLY));
    if (!cached.valid())
        return -1;
    return read_dropping_cache(cached.get(), offset, destination, length);
}

void LinuxOs::remove_file(const std::string& path)
{
    ::unlink(path.c_str());
}

} // namespace os
