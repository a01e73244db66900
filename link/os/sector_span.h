#pragma once
// Uncached reads (O_DIRECT on Linux, FILE_FLAG_NO_BUFFERING on Windows) must
// cover whole device sectors: the file offset, the length and the memory
// address all aligned. The sectors around a request are worked out here,
// apart from the I/O, so the rounding can be checked on any file system (ext4,
// tmpfs and Wine accept misaligned requests that vfat refuses).

#include <cstdint>

namespace os {

inline constexpr std::uint64_t device_sector = 512;
// Alignment of the bounce buffer in memory: a page, which covers any sector size.
inline constexpr std::uint64_t bounce_alignment = 4096;

// The whole sectors that hold the bytes [offset, offset + length).
struct SectorSpan {
    std::uint64_t start;  // first byte of the first sector
    std::uint64_t length; // whole sectors, in bytes; 0 for an empty request
    std::uint64_t skip;   // bytes from `start` to `offset`
};

constexpr SectorSpan sector_span(std::uint64_t offset, std::uint32_t length)
{
    std::uint64_t start = offset - offset % device_sector;
    if (length == 0)
        return {start, 0, offset - start};
    std::uint64_t end = offset + length;
    std::uint64_t rounded_end = end + (device_sector - end % device_sector) % device_sector;
    return {start, rounded_end - start, offset - start};
}

} // namespace os
