#pragma once
// Cartridges of the known table, forged for the reader simulator, and the
// image that a dump of a simulated cartridge must save.

#include "tests/support/bytes.h"
#include "tests/support/reader_simulator.h"

#include <cstdint>

// The cartridge of known entry `entry`, its banks forged from the seed
// `entry`, so that each entry is always the same cartridge.
sim::Cartridge known_cartridge(int entry, std::uint8_t board_status = 0x00);

// The iNES header with `flags6` as its byte 6, then the eight banks in order.
Bytes image_of(const sim::Cartridge& cartridge, std::uint8_t flags6 = 0x20);
