#pragma once
// Four of the reader's command sectors, byte for byte as the reader must
// receive them: what the link's sealing and its commands are held to.

#include "tests/support/bytes.h"

#include <cstdint>

namespace sim {

struct SealedCommand {
    const char* what;
    Bytes head;             // bytes 0.. as sealed; every other byte up to 509 is zero
    std::uint8_t crc_high;  // byte 510
    std::uint8_t crc_low;   // byte 511

    // The whole 512-byte sector.
    Bytes sector() const;
};

extern const SealedCommand sealed_commands[4];

// The four by name: class 0x0E with code 0x01 (firmware identity), 0x12
// (board status), 0x04 (memory read of 0x0800 bytes at 0x8000) and 0x05
// (memory write of 0xF0 to 0xFFF0, which selects bank 0).
inline const SealedCommand& sealed_firmware = sealed_commands[0];
inline const SealedCommand& sealed_status = sealed_commands[1];
inline const SealedCommand& sealed_read = sealed_commands[2];
inline const SealedCommand& sealed_select = sealed_commands[3];

} // namespace sim
