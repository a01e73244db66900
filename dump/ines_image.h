#pragma once
// The iNES image the dumper writes: a 16-byte header, then the eight 16 KB
// program ROM banks of the one board kind it knows (mapper 2), in order.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t bank_size = 16384;
inline constexpr std::size_t bank_count = 8;

inline constexpr std::size_t ines_header_size = 16;
inline constexpr std::size_t image_size = ines_header_size + bank_count * bank_size; // 0x20010
// Header byte 6 and its bit 0, set for vertical mirroring.
inline constexpr std::size_t ines_flags6 = 6;
inline constexpr std::uint8_t ines_vertical_mirroring = 0x01;

// Where bank n starts in the image (and in the written file).
constexpr std::size_t bank_offset(std::size_t bank)
{
    return ines_header_size + bank * bank_size;
}

// "NES" 0x1A, 8 program banks, no character banks, flags 6 = mapper 2.
extern const std::uint8_t ines_header[ines_header_size];
