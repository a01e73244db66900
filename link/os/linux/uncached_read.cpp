#include "link/os/linux/uncached_read.h"

#include "link/os/sector_span.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The largest bounce buffer one uncached read allocates; longer requests are
// read in several pieces, each whole sectors of any size up to this. Every
// request of the tool fits in one.
constexpr std::uint64_t max_bounce = 1024 * 1024;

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

// The direct read itself. -1 when a read fails, with errno set.
std::int64_t read_through_bounce(int fd, std::uint64_t offset, std::uint8_t* destination,
                                 std::uint32_t length, const DirectIoAlignment& alignment)
{
    os::SectorSpan span = os::sector_span(offset, length, alignment.offset);
    if (span.length == 0)
        return 0;
    std::uint64_t bounce_size = std::min(span.length, max_bounce);
    void* raw = nullptr;
    if (::posix_memalign(&raw, alignment.memory, bounce_size) != 0)
        return 0;
    std::unique_ptr<std::uint8_t, FreeDeleter> bounce(static_cast<std::uint8_t*>(raw));

    std::uint64_t position = span.start;
    std::uint64_t skip = span.skip;
    std::uint32_t copied = 0;
    while (copied < length) {
        std::uint64_t piece = std::min(bounce_size, span.start + span.length - position);
        ssize_t n = pread_retrying(fd, bounce.get(), piece, position);
        if (n < 0)
            return -1;
        std::uint64_t got = static_cast<std::uint64_t>(n);
        if (got <= skip)
            break; // the file ends before the requested bytes
        std::uint64_t take = std::min<std::uint64_t>(got - skip, length - copied);
        std::memcpy(destination + copied, bounce.get() + skip, take);
        copied += static_cast<std::uint32_t>(take);
        // A piece that ends inside a sector ends at the end of the file.
        if (got % alignment.offset != 0)
            break;
        position += got;
        skip = 0;
    }
    return copied;
}

} // namespace

std::int64_t read_direct(int fd, std::uint64_t offset, std::uint8_t* destination,
                         std::uint32_t length, const DirectIoAlignment& alignment)
{
    std::int64_t got = read_through_bounce(fd, offset, destination, length, alignment);
    if (got >= 0)
        return got;
    if (errno != EINVAL)
        return 0;
    // The medium wants another alignment than it was thought to: the same
    // open file, read through the cache instead.
    return read_dropping_cache(fd, offset, destination, length);
}

std::int64_t read_dropping_cache(int fd, std::uint64_t offset, std::uint8_t* destination,
                                 std::uint32_t length)
{
    // Reads through the cache take any alignment.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_DIRECT) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) != 0))
        return 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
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
