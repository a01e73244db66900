#pragma once
// Synthetic cartridges whose banks have chosen CRC-32 values, so that tests
// can dump "known" cartridges without any real cartridge data.
//
// CRC-32 is affine in the data: four bytes placed in a bank can be computed
// backwards through the table to give any CRC-32 wanted.

#include "dump/ines_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace forge {

using Bank = std::vector<std::uint8_t>;
using Cart = std::array<Bank, bank_count>;

// Overwrites the four bytes at `at` (at + 4 <= length) so that the CRC-32 of
// the whole buffer becomes `crc`.
void set_crc32(std::uint8_t* data, std::size_t length, std::size_t at, std::uint32_t crc);

// A 16 KB bank of pseudo-random bytes drawn from `seed`, with CRC-32 `crc`.
Bank forge_bank(std::uint32_t crc, std::uint32_t seed);

// Eight banks with the CRC-32 values `crcs` (bank 7 the fixed bank); the
// same seed always gives the same cartridge.
Cart forge_cart(const std::uint32_t (&crcs)[bank_count], std::uint32_t seed);

} // namespace forge
