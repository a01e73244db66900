#pragma once
// Uncached reads (O_DIRECT on Linux, FILE_FLAG_NO_BUFFERING on Windows) must
// cover whole device sectors: the file offset, the length and the memory
// address all aligned. The sectors around a request are worked out here,
// apart from the I/O, so the rounding can be checked on any file system (ext4,
// tmpfs and Wine accept misaligned requests that vfat refuses).

#include <cstdint>

namespace os {

// The logical sector of most media (4096 on some drives): taken when the
// medium's own size cannot be found.
inline constexpr std::uint64_t default_sector = 512;
// Alignment of the bounce buffer in memory: a page, which covers both sizes.
inline constexpr std::uint64_t bounce_alignment = 4096;

// The whole sectors that hold the bytes [offset, offset + length).
struct SectorSpan {
    std::uint64_t start;  // first byte of the first sector
    std::uint64_t length; // whole sectors, in bytes; 0 for an empty request
    std::uint64_t skip;   // bytes from `start` to `offset`
};

// `sector` is the medium's logical sector size in bytes.
constexpr SectorSpan sector_span(std::uint64_t offset, std::uint32_t length, std::uint64_t sector)
{
    std::uint64_t start = offset - offset % sector;
    if (length == 0)
        return {start, 0, offset - start};
    std::uint64_t end = offset + length;
    std::uint64_t rounded_end = end + (sector - end % sector) % sector;
    return {start, rounded_end - start, offset - start};
}

} // namespace os
