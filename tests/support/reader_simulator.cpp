/*
 * Plays the reader by hooking FakeOs: each write to a command file under the root is cut into
 * 512-byte sectors, checked for the seal and acted on, and each read of the ROM file may first
 * rewrite that file with a fault. Answers go into window_, an in-memory copy of the window file
 * written out whole after every command. The ROM file is the cartridge's address space, rebuilt
 * whenever the bank selection or the cartridge changes. The misread counts and the selected bank
 * are shared by both hooks.
 */
#include "tests/support/reader_simulator.h"

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {

constexpr std::size_t sector_size = 512;
// A memory read lands at most this many bytes in the window; block_offset equals it, so the answer
// area ends where the block starts.
constexpr std::size_t answer_area = 8192;
constexpr std::size_t block_offset = 8192;
constexpr std::size_t block_size = 1024;
// Layout: the selected bank at 0x8000..0xBFFF, bank 7 at 0xC000..0xFFFF, 16384 bytes each.
constexpr std::uint32_t address_space = 0x10000;
constexpr std::uint32_t switched_base = 0x8000;
constexpr std::uint32_t fixed_base = 0xC000;
constexpr int fixed_bank = 7;

constexpr std::uint8_t cartridge_class = 0x0E;
constexpr std::uint8_t search_class = 0xF0;

// Low byte first: bytes 0x00 0x80 give 0x8000.
std::uint16_t field16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// Copies at most `room` bytes; callers keep at + room within the block.
void place(std::vector<std::uint8_t>& block, std::size_t at, const std::uint8_t* bytes,
           std::size_t size, std::size_t room)
{
    std::copy(bytes, bytes + std::min(size, room), block.begin() + static_cast<std::ptrdiff_t>(at));
}

void place_text(std::vector<std::uint8_t>& block, std::size_t at, const std::string& text,
                std::size_t room)
{
    place(block, at, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), room);
}

bool is_command_file(const std::string& name)
{
    // Exactly CMD0.CMD to CMD3.CMD, capitals only, so cmd0.cmd is not one.
    return name.size() == 8 && name.compare(0, 3, "CMD") == 0 && name[3] >= '0' &&
           name[3] <= '3' && name.compare(4, 4, ".CMD") == 0;
}

bool is_command_file_under(const std::string& root, const std::string& path)
{
    // The rest after the root must be a bare command file name, so a command file in a subfolder
    // of the root does not count.
    return path.compare(0, root.size(), root) == 0 && is_command_file(path.substr(root.size()));
}

} // namespace

Cartridge random_cartridge(unsigned seed)
{
    // The same seed always yields the same banks, drawn bank 0 to 7; each 32-bit draw keeps its
    // low byte.
    std::mt19937 random(seed);
    Cartridge cartridge;
    for (auto& bank : cartridge.banks) {
        bank.resize(bank_size);
        for (std::uint8_t& b : bank)
            b = static_cast<std::uint8_t>(random());
    }
    return cartridge;
}

std::vector<std::uint8_t> information_block(const InfoBlock& info)
{
    std::vector<std::uint8_t> block(block_size, 0);
    // The name may fill the whole block, but the fields placed after it overwrite it where they
    // overlap.
    place_text(block, 0, info.name, block_size);
    if (info.boot) {
        place_text(block, 256, "BOOT", 4);
        place(block, 512, info.identifier.data(), info.identifier.size(), 8);
    }
    place_text(block, 1016, info.firmware_date, 8);
    return block;
}

std::vector<std::uint8_t> window_file(const InfoBlock& info)
{
    std::vector<std::uint8_t> window(block_offset, 0);
    std::vector<std::uint8_t> block = information_block(info);
    window.insert(window.end(), block.begin(), block.end());
    return window;
}

// Example: 0x1C123 wraps to 0xC123, bank 7 at offset 0x0123; 0x9000 with bank 2 selected is bank 2
// at 0x1000; 0x7FFF gives 0.
std::uint8_t Cartridge::cpu_byte(std::uint32_t address, int selected) const
{
    address %= address_space;
    if (address >= fixed_base)
        return banks[fixed_bank][address - fixed_base];
    if (address >= switched_base)
        return banks[static_cast<std::size_t>(selected)][address - switched_base];
    return 0;
}

bool sector_is_sealed(const std::uint8_t* sector)
{
    // Bits go in high first with polynomial 0x1021 from start value 0; byte 0 enters the sum as
    // well as being checked for 0x5A.
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < 510; ++i) {
        crc ^= static_cast<std::uint16_t>(sector[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return sector[0] == 0x5A && sector[510] == (crc >> 8) && sector[511] == (crc & 0xFF);
}

ReaderSimulator::ReaderSimulator(fake::FakeOs& os, std::string root, Cartridge cartridge,
                                 InfoBlock info)
    : os_(os), root_(std::move(root)), cartridge_(std::move(cartridge)), info_(std::move(info)),
      window_(window_file(info_)),
      previous_after_write_(os.after_write), previous_before_read_(os.before_read)
{
    // Checked before the hooks change: a throw here leaves the fake's hooks as they were, and no
    // destructor runs to restore them.
    for (const auto& bank : cartridge_.banks)
        if (bank.size() != bank_size)
            throw std::invalid_argument("a simulated bank holds 16384 bytes");

    // The previous hook runs first, so earlier hook users still see every write; `this` is
    // captured, and only the destructor takes the hook away again.
    os_.after_write = [this](const std::string& path) {
        if (previous_after_write_)
            previous_after_write_(path);
        on_file_written(path);
    };
    os_.before_read = [this](const std::string& path, std::uint64_t offset, std::uint32_t length) {
        if (previous_before_read_)
            previous_before_read_(path, offset, length);
        on_file_read(path, offset);
    };
    // Both files exist from the start, the ROM file without a fault.
    write_window();
    write_rom(-1);
}

ReaderSimulator::~ReaderSimulator()
{
    os_.after_write = previous_after_write_;
    os_.before_read = previous_before_read_;
}

void ReaderSimulator::set_cartridge(Cartridge cartridge)
{
    // The selected bank is kept, so the rebuilt ROM file shows the new cartridge with the old
    // selection.
    cartridge_ = std::move(cartridge);
    write_rom(-1);
}

void ReaderSimulator::set_info(InfoBlock info)
{
    info_ = std::move(info);
    std::vector<std::uint8_t> block = information_block(info_);
    // Only the block part of window_ is replaced; an answer at offset 0 stays.
    std::copy(block.begin(), block.end(), window_.begin() + block_offset);
    write_window();
}

void ReaderSimulator::misread_bank(int bank, int times)
{
    // at() throws std::out_of_range for a bank outside 0..7.
    misreads_.at(static_cast<std::size_t>(bank)) = times;
}

void ReaderSimulator::set_window_file(bool present)
{
    // While the file is off, window_ still takes every answer, so the file written back holds the
    // latest ones.
    window_present_ = present;
    if (present) {
        write_window();
        return;
    }
    std::error_code ignored; // a window file that is gone already is fine
    std::filesystem::remove(std::filesystem::u8path(window_path()), ignored);
}

void ReaderSimulator::refuse_command_files(bool refuse)
{
    if (!refuse) {
        os_.refuse_create = nullptr;
        return;
    }
    // The root is captured by value, so the rule does not depend on the simulator.
    os_.refuse_create = [root = root_](const std::string& path) {
        return is_command_file_under(root, path);
    };
}

void ReaderSimulator::refuse_status_commands(bool refuse)
{
    if (!refuse) {
        os_.refuse_content = nullptr;
        return;
    }
    os_.refuse_content = [root = root_](const std::string& path, const std::uint8_t* data,
                                        std::uint32_t length) {
        // A status command is known by its content, class 0x0E and code 0x12 at bytes 1 and 2;
        // data shorter than a sector is never refused.
        return is_command_file_under(root, path) && length >= sector_size &&
               data[1] == cartridge_class && data[2] == 0x12;
    };
}

void ReaderSimulator::lose_status_answers(int times)
{
    lost_status_answers_ = times;
}

void ReaderSimulator::stop_saves_short(std::int64_t bytes)
{
    os_.write_limit = bytes;
}

int ReaderSimulator::count(std::uint8_t command_class, std::uint8_t code) const
{
    return static_cast<int>(std::count_if(received_.begin(), received_.end(), [&](const Command& c) {
        return c.command_class == command_class && c.code == code;
    }));
}

void ReaderSimulator::on_file_written(const std::string& path)
{
    if (path.compare(0, root_.size(), root_) != 0)
        return;
    std::string name = path.substr(root_.size());
    if (!is_command_file(name))
        return;
    std::vector<std::uint8_t> content = read_whole(path);
    // A trailing piece shorter than a sector is neither acted on nor counted as rejected: a
    // 1100-byte file yields sectors at 0 and 512, and its last 76 bytes are skipped.
    for (std::size_t at = 0; at + sector_size <= content.size(); at += sector_size) {
        if (sector_is_sealed(content.data() + at))
            act_on(content.data() + at, name);
        else
            ++rejected_;
    }
}

void ReaderSimulator::on_file_read(const std::string& path, std::uint64_t offset)
{
    // A read of the ROM file at a bank's first address takes one of that bank's misreads and
    // rewrites the file with that byte inverted before the read sees it; the next read elsewhere
    // in the file restores it clean.
    if (path != rom_path())
        return;
    int bank = offset < address_space ? bank_starting_at(static_cast<std::uint32_t>(offset)) : -1;
    if (bank >= 0 && take_misread(bank))
        write_rom(static_cast<int>(offset));
    else if (rom_corrupted_)
        write_rom(-1);
}

void ReaderSimulator::act_on(const std::uint8_t* sector, const std::string& file)
{
    // Fields from bytes 1, 2, 4-5, 8-9 and 12 of the sector.
    Command command{file, sector[1], sector[2], field16(sector + 4), field16(sector + 8), sector[12]};
    received_.push_back(command);

    // A fresh block for each command; only 0x01 changes it, over the name's start.
    std::vector<std::uint8_t> block = information_block(info_);
    if (command.command_class == cartridge_class && command.code == 0x01) {
        // The identity and version text, terminated where the block has room.
        std::string shown = info_.firmware;
        // The terminator goes in only while the text is shorter than the block, so a text of 1024
        // bytes or more is cut unterminated.
        if (shown.size() < block_size)
            shown.push_back('\0');
        place_text(block, 0, shown, block_size);
    } else if (command.command_class == cartridge_class && command.code == 0x04) {
        // Capped at the answer area; bytes of window_ past `length` keep what an earlier answer
        // left. Example: length 0x0800 at 0x8000 fills bytes 0..2047 from the selected bank.
        std::size_t length = std::min<std::size_t>(command.length, answer_area);
        for (std::size_t i = 0; i < length; ++i)
            window_[i] =
                cartridge_.cpu_byte(command.address + static_cast<std::uint32_t>(i), selected_);
        int bank = bank_starting_at(command.address);
        // A misread needs a read starting exactly at 0x8000 or 0xC000; one at 0x8001 never takes
        // it.
        if (length > 0 && bank >= 0 && take_misread(bank))
            window_[0] ^= 0xFF;
    } else if (command.command_class == cartridge_class && command.code == 0x05) {
        // Example: value 0xF3 written to 0xFFF2 selects bank 3, and the ROM file is rebuilt for
        // it.
        if (command.address >= 0xFFF0 && command.address <= 0xFFF6) {
            selected_ = command.value & 7;
            write_rom(-1);
        }
    } else if (command.command_class == cartridge_class && command.code == 0x12) {
        // The status byte is stored even when the answer is to be lost; the loss is one failing
        // read of the window file, counted by the fake.
        window_[0] = cartridge_.board_status;
        if (lost_status_answers_ > 0) {
            --lost_status_answers_;
            ++os_.failing_reads[window_path()];
        }
    } else if (command.command_class == search_class && command.code == 0x04) {
        // Eight identifier bytes over the start of the answer area.
        std::copy(info_.identifier.begin(), info_.identifier.end(), window_.begin());
    }
    std::copy(block.begin(), block.end(), window_.begin() + block_offset);
    write_window();
}

int ReaderSimulator::bank_starting_at(std::uint32_t address) const
{
    // 0x8000 names whichever bank is selected now, so a misread of an unselected bank waits until
    // that bank is selected.
    if (address == switched_base)
        return selected_;
    if (address == fixed_base)
        return fixed_bank;
    return -1;
}

bool ReaderSimulator::take_misread(int bank)
{
    // Counts down to zero; a bank with none left reads clean.
    int& left = misreads_[static_cast<std::size_t>(bank)];
    if (left <= 0)
        return false;
    --left;
    return true;
}

void ReaderSimulator::write_window()
{
    if (window_present_)
        write_whole(window_path(), window_);
}

void ReaderSimulator::write_rom(int corrupted_address)
{
    // All 65536 bytes are rebuilt from the cartridge with the bank now selected; rom_corrupted_
    // tells on_file_read whether this copy carries a fault to clear.
    std::vector<std::uint8_t> rom(address_space);
    for (std::uint32_t address = 0; address < address_space; ++address)
        rom[address] = cartridge_.cpu_byte(address, selected_);
    if (corrupted_address >= 0)
        rom[static_cast<std::size_t>(corrupted_address)] ^= 0xFF;
    rom_corrupted_ = corrupted_address >= 0;
    write_whole(rom_path(), rom);
}

} // namespace sim
