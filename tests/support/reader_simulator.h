#pragma once
// The cartridge reader played in software, for tests and benchmarks.
//
// The simulator lives in a folder that stands for the reader's drive: give
// the link that folder as its drive root. It keeps the reader's two files
// there as real files and answers every command sector that the link writes
// to a command file (CMD0.CMD .. CMD3.CMD) through a FakeOs:
//
//   "Q-WINDOW.DMP"  answers at offset 0; the 1024-byte information block at 8192
//   "DUMP.ROM"      the cartridge's 64 KB CPU address space, rewritten on each
//                   bank select
//
// The cartridge: eight 16 KB banks, bank 7 fixed at 0xC000, the selected bank
// (bank 0 at start) at 0x8000, zero bytes below 0x8000; a board status byte.
//
// Commands (byte 1 class, byte 2 code):
//   0x0E 0x01  firmware identity: `InfoBlock::firmware` over the block's start
//   0x0E 0x04  memory read: the bytes at the address (16-bit, wrapping) to
//              the window file's offset 0, at most 8192 of them
//   0x0E 0x05  memory write: value V to 0xFFF0..0xFFF6 selects bank V & 7
//   0x0E 0x12  board status: the status byte to the window file's offset 0
//   0xF0 0x04  identifier request: the identifier to the window file's offset 0
// A sector without the start byte 0x5A or with a wrong CRC-16 is ignored, as
// a real reader would ignore it, and counted in rejected(). The firmware
// identity stays in the block until the next command of another kind.
//
// Hooks: the constructor chains itself behind FakeOs::after_write and
// FakeOs::before_read; the destructor puts the previous hooks back, so
// simulators and other hook users must be destroyed in reverse order.

#include "tests/support/fake_os.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::size_t bank_size = 16384;
inline constexpr int bank_count = 8;

struct Cartridge {
    std::array<std::vector<std::uint8_t>, bank_count> banks; // bank_size bytes each
    std::uint8_t board_status = 0x00;

    // The byte at a CPU address (16 bits, wrapping) while bank `selected` is
    // the one at 0x8000.
    std::uint8_t cpu_byte(std::uint32_t address, int selected) const;
};

// Eight banks of pseudo-random bytes drawn from `seed`, all different.
Cartridge random_cartridge(unsigned seed);

struct InfoBlock {
    std::string name = "ZK350 Reader";      // at byte 0; a capital letter first
    bool boot = false;                      // "BOOT" at 256 and the identifier at 512
    std::array<std::uint8_t, 8> identifier = {0x52, 0x44, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    std::string firmware_date = "20210926"; // at 1016, at most 8 characters
    std::string firmware = "NES_ZK350_FW402"; // what command 0x01 shows at byte 0
};

// The 1024 bytes of the information block as the reader shows it before
// command 0x01. Texts are cut at the block's end, and none is terminated
// beyond the zero bytes around it.
std::vector<std::uint8_t> information_block(const InfoBlock& info);

// The memory-window file as the reader shows it before any command: 8192
// zero bytes of answer area, then the information block.
std::vector<std::uint8_t> window_file(const InfoBlock& info);

// Whether a 512-byte sector carries the start byte 0x5A and, at 510 high byte
// first, the CRC-16/XMODEM of bytes 0..509. Worked out bit by bit, apart from
// the link's own table.
bool sector_is_sealed(const std::uint8_t* sector);

// One command sector as the reader received it.
struct Command {
    std::string file; // the command file's name under the root, e.g. "CMD2.CMD"
    std::uint8_t command_class;
    std::uint8_t code;
    std::uint16_t address; // bytes 4-5
    std::uint16_t length;  // bytes 8-9
    std::uint8_t value;    // byte 12
};

class ReaderSimulator {
public:
    // `root` is the folder standing for the drive, ending in '/'.
    ReaderSimulator(fake::FakeOs& os, std::string root, Cartridge cartridge = random_cartridge(1),
                    InfoBlock info = {});
    ~ReaderSimulator();
    ReaderSimulator(const ReaderSimulator&) = delete;
    ReaderSimulator& operator=(const ReaderSimulator&) = delete;

    void set_cartridge(Cartridge cartridge);
    void set_info(InfoBlock info);
    const Cartridge& cartridge() const { return cartridge_; }
    int selected_bank() const { return selected_; }

    // --- fault switches ---

    // The next `times` reads of `bank` deliver it with its first byte
    // inverted. A read of a bank is a memory read that starts at the bank's
    // first address (0x8000 while it is selected; 0xC000 for bank 7), through
    // the window file (command 0x04) or the ROM file.
    void misread_bank(int bank, int times);
    // Without the window file (false) the reader still acts on its commands
    // but the file is gone; true writes it again.
    void set_window_file(bool present);
    // Command files under the root cannot be created (FakeOs::refuse_create).
    void refuse_command_files(bool refuse);
    // Only the files of board-status commands cannot be created
    // (FakeOs::refuse_content).
    void refuse_status_commands(bool refuse);
    // The window read that follows each of the next `times` board-status
    // commands fails, as for a window file that cannot be opened
    // (FakeOs::failing_reads); the reads after it go through.
    void lose_status_answers(int times);
    // Every file the link writes stores at most `bytes` bytes; -1 lifts the
    // limit (FakeOs::write_limit). Command sectors pass whole from 512 on.
    void stop_saves_short(std::int64_t bytes);

    // --- what it received ---

    // Every sealed sector, in order of arrival.
    const std::vector<Command>& received() const { return received_; }
    // How many sealed sectors of this class and code arrived.
    int count(std::uint8_t command_class, std::uint8_t code) const;
    // Sectors ignored for a wrong start byte or CRC-16.
    int rejected() const { return rejected_; }

    std::string window_path() const { return root_ + "Q-WINDOW.DMP"; }
    std::string rom_path() const { return root_ + "DUMP.ROM"; }

private:
    void on_file_written(const std::string& path);
    void on_file_read(const std::string& path, std::uint64_t offset);
    void act_on(const std::uint8_t* sector, const std::string& file);
    // The bank whose first address this is, or -1.
    int bank_starting_at(std::uint32_t address) const;
    bool take_misread(int bank);
    void write_window();
    // The CPU address space, with the byte at `corrupted_address` inverted
    // unless it is -1.
    void write_rom(int corrupted_address);

    fake::FakeOs& os_;
    std::string root_;
    Cartridge cartridge_;
    InfoBlock info_;
    int selected_ = 0;
    std::vector<std::uint8_t> window_;
    bool window_present_ = true;
    bool rom_corrupted_ = false;
    std::array<int, bank_count> misreads_{};
    int lost_status_answers_ = 0;
    std::vector<Command> received_;
    int rejected_ = 0;

    decltype(fake::FakeOs::after_write) previous_after_write_;
    decltype(fake::FakeOs::before_read) previous_before_read_;
};

} // namespace sim
