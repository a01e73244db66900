#pragma once
// The cartridges the dumper recognises, by the CRC-32 of each of their
// eight banks.

#include "dump/ines_image.h"

#include <cstddef>
#include <cstdint>

// The bank wired to CPU 0xC000; its CRC-32 picks the table entry.
inline constexpr std::size_t fixed_bank = 7;

inline constexpr std::size_t known_cart_count = 8;
// CRC-32 of every bank of each recognised cartridge, bank 7 being the fixed
// bank. No two values are equal.
extern const std::uint32_t known_carts[known_cart_count][bank_count];
