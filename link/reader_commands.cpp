#include "link/reader_commands.h"

#include "link/decimal_text.h"
#include "link/drive_channel.h"
#include "link/reader_link.h"

#include <cstring>

namespace {

constexpr std::uint8_t cartridge_class = 0x0E;
constexpr std::uint8_t command_firmware = 0x01;
constexpr std::uint8_t command_read = 0x04;
constexpr std::uint8_t command_write = 0x05;
constexpr std::uint8_t command_status = 0x12;

// From this firmware version on, cartridge memory is read from the ROM file.
constexpr std::int32_t rom_file_version = 403;
// A "GEN" reader counts as that version from this firmware date on.
constexpr std::uint32_t rom_file_date = 20210926;

constexpr std::uint32_t max_read_chunk = 2048;

constexpr std::int32_t window_answer_offset = 0;
// The board status is read back as one whole block of the window file.
constexpr std::uint32_t status_answer_size = 1024;

constexpr char nes_identity[] = "NES_ZK350_FW";
constexpr char gen_identity[] = "GEN_ZK350_FW";
constexpr std::size_t identity_size = sizeof nes_identity - 1;

void set_command(std::uint8_t* sector, std::uint8_t command)
{
    sector[1] = cartridge_class;
    sector[2] = command;
}

void set_u16(std::uint8_t* field, std::uint32_t value)
{
    field[0] = static_cast<std::uint8_t>(value & 0xFF);
    field[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void set_address_and_length(std::uint8_t* sector, std::uint32_t address, std::uint32_t length)
{
    set_u16(sector + 4, address & 0xFFFF);
    set_u16(sector + 8, length & 0xFFFF);
}

bool shows_identity(const std::uint8_t* block, const char* identity)
{
    return std::memcmp(block, identity, identity_size) == 0;
}

} // namespace

void read_memory(std::uint32_t address, std::uint8_t* destination, std::uint32_t length)
{
    const std::uint32_t n = length & 0xFFFF;
    if (!destination)
        return;
    if (reader_link.fw_version >= rom_file_version) {
        drive_read_rom(static_cast<std::int32_t>(address & 0xFFFF), destination, n);
        return;
    }

    std::uint8_t sector[sector_size] = {};
    std::uint32_t done = 0;
    std::uint32_t chunk = max_read_chunk;
    std::uint32_t current = address;
    while (done < n) {
        if (done + chunk > n)
            chunk = n - done;
        set_command(sector, command_read);
        set_address_and_length(sector, current, chunk);
        reader_send_command(sector, sector_size);
        drive_read_window(window_answer_offset, destination + done, chunk);
        done += chunk;
        current += chunk;
    }
}

void write_memory_byte(std::uint32_t address, std::uint32_t data)
{
    std::uint8_t sector[sector_size] = {};
    set_command(sector, command_write);
    set_address_and_length(sector, address, 1);
    sector[12] = static_cast<std::uint8_t>(data & 0xFF);
    reader_send_command(sector, sector_size);
}

std::int32_t read_firmware_version()
{
    std::uint8_t sector[sector_size] = {};
    set_command(sector, command_firmware);
    reader_send_command(sector, sector_size);

    std::uint8_t block[information_block_size] = {};
    drive_read_window(information_block_offset, block, information_block_size);

    if (shows_identity(block, nes_identity)) {
        // The version text comes from the reader: parsed within the block only.
        reader_link.fw_version =
            decimal_text_value(block + identity_size, information_block_size - identity_size);
    } else if (shows_identity(block, gen_identity) && reader_link.fw_date >= rom_file_date) {
        reader_link.fw_version = rom_file_version;
    }
    return reader_link.fw_version;
}

std::uint8_t read_board_status(bool* answered)
{
    // The answer lands over the sealed sector, so a read that delivers
    // nothing leaves the start byte 0x5A as the status.
    std::uint8_t buffer[status_answer_size] = {};
    set_command(buffer, command_status);
    const bool sent = reader_send_command(buffer, sector_size) == sector_size;
    const bool read = drive_read_window(window_answer_offset, buffer, status_answer_size) > 0;
    if (answered)
        *answered = sent && read;
    return buffer[0];
}
