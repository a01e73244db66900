#pragma once
// CRC-32 (IEEE 802.3 / zlib) and CRC-16/XMODEM, table-driven.

#include <cstdint>

extern const std::uint32_t crc32_table[256];
extern const std::uint16_t crc16_table[256];

// CRC-32 of `length` bytes: reflected, polynomial 0xEDB88320, initial value
// and final XOR all ones. 0 for an empty buffer.
std::uint32_t crc32_calc(const std::uint8_t* buffer, std::uint32_t length);

// CRC-16/XMODEM of `length` bytes: polynomial 0x1021, initial value 0, not
// reflected, no final XOR.
std::uint16_t crc16_calc(const std::uint8_t* buffer, std::uint32_t length);
