#pragma once
// The cartridge commands, each one command sector through the drive files.

#include <cstdint>

// Reads `length` (low 16 bits) bytes of the cartridge's CPU address space at
// `address` (low 16 bits) into `destination`: below firmware 403 in commands
// of at most 2048 bytes through the window file, from 403 on from the ROM
// file. Bytes that do not arrive leave the destination as it was; a null
// destination sends nothing.
void read_memory(std::uint32_t address, std::uint8_t* destination, std::uint32_t length);

// Writes one byte to the cartridge at `address` (low 16 bits).
void write_memory_byte(std::uint32_t address, std::uint32_t data);

// Queries the firmware identity; result: the link's firmware version.
std::int32_t read_firmware_version();

// Queries the board status byte. `answered`, when given, says whether the
// whole command was written and an answer read: without both, the status is
// the sealed command's start byte 0x5A (the answer is read over it) or an
// older answer still in the window.
std::uint8_t read_board_status(bool* answered = nullptr);
