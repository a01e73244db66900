#include "link/os/linux/linux_os.h"
#include "link/os/sector_span.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace os {

namespace {

// The largest bounce buffer one uncached read allocates; longer requests are
// read in several pieces. Every request of the tool fits in one.
constexpr std::uint64_t max_bounce = 1024 * 1024;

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

ssize_t pread_retrying(int fd, void* buffer, std::size_t count, std::uint64_t offset)
{
    ssize_t n;
    do
        n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// O_DIRECT: whole sectors into an aligned bounce buffer, then exactly the
// requested bytes out of it, so the caller's buffer needs no alignment.
std::int64_t read_direct(int fd, std::uint64_t offset, std::uint8_t* destination,
                         std::uint32_t length)
{
    SectorSpan span = sector_span(offset, length);
    if (span.length == 0)
        return 0;
    std::uint64_t bounce_size = std::min(span.length, max_bounce);
    void* raw = nullptr;
    if (::posix_memalign(&raw, bounce_alignment, bounce_size) != 0)
        return 0;
    std::unique_ptr<std::uint8_t, FreeDeleter> bounce(static_cast<std::uint8_t*>(raw));

    std::uint64_t position = span.start;
    std::uint64_t skip = span.skip;
    std::uint32_t copied = 0;
    while (copied < length) {
        std::uint64_t piece = std::min(bounce_size, span.start + span.length - position);
        ssize_t n = pread_retrying(fd, bounce.get(), piece, position);
        if (n < 0)
            return 0;
        std::uint64_t got = static_cast<std::uint64_t>(n);
        if (got <= skip)
            break; // the file ends before the requested bytes
        std::uint64_t take = std::min<std::uint64_t>(got - skip, length - copied);
        std::memcpy(destination + copied, bounce.get() + skip, take);
        copied += static_cast<std::uint32_t>(take);
        // A piece that ends inside a sector ends at the end of the file.
        if (got % device_sector != 0)
            break;
        position += got;
        skip = 0;
    }
    return copied;
}

// Through the page cache, for file systems that refuse O_DIRECT.
std::int64_t read_cached(int fd, std::uint64_t offset, std::uint8_t* destination,
                         std::uint32_t length)
{
    std::uint32_t copied = 0;
    while (copied < length) {
        ssize_t n = pread_retrying(fd, destination + copied, length - copied, offset + copied);
        if (n < 0)
            return 0;
        if (n == 0)
            break;
        copied += static_cast<std::uint32_t>(n);
    }
    return copied;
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
        return read_direct(direct.get(), offset, destination, length);
    if (errno != EINVAL)
        return -1;

    // The reader rewrites its files behind the kernel's back, so a cached
    // page would be a stale answer: drop them before reading.
    FileDescriptor cached(open_retrying(path, O_RDONLY | O_CLOEXEC));
    if (!cached.valid())
        return -1;
    ::posix_fadvise(cached.get(), 0, 0, POSIX_FADV_DONTNEED);
    return read_cached(cached.get(), offset, destination, length);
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
