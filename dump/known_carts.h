#pragma once
// The one board kind the dumper knows (128 KB of program ROM in eight 16 KB
// banks, iNES mapper 2), the iNES image it writes, and the cartridges it
// recognises by the CRC-32 of each bank.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t bank_size = 16384;
inline constexpr std::size_t bank_count = 8;
// The bank wired to CPU 0xC000; its CRC-32 picks the table entry.
inline constexpr std::size_t fixed_bank = 7;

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

inline constexpr std::size_t known_cart_count = 8;
// CRC-32 of every bank of each recognised cartridge, bank 7 being the fixed
// bank. No two values are equal.
extern const std::uint32_t known_carts[known_cart_count][bank_count];
