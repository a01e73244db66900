#include "link/reader_discovery.h"

#include "link/decimal_text.h"
#include "link/drive_channel.h"
#include "link/hid_channel.h"
#include "link/os/os.h"
#include "link/reader_link.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int reader_vendor = 0x0483;
constexpr int reader_product = 0x5750;
constexpr std::uint32_t report_length = 64;
constexpr std::uint32_t hid_timeout_ms = 100;
constexpr std::uint8_t hid_name_request = 0x11;
constexpr std::uint8_t hid_identifier_request = 0x10;

// Within the information block.
constexpr std::size_t boot_mark_offset = 256;
constexpr char boot_mark[4] = {'B', 'O', 'O', 'T'};
constexpr std::size_t block_identifier_offset = 512;
constexpr std::size_t date_offset = 1016;

// The drive's identifier request: class 0xF0, command 0x04, one sector.
constexpr std::uint8_t identifier_request_class = 0xF0;
constexpr std::uint8_t identifier_request_command = 0x04;

constexpr std::size_t name_limit = 61;
constexpr std::size_t identifier_size = sizeof reader_link.id;

using InfoBlock = std::array<std::uint8_t, information_block_size>;

// Each byte of the text becomes one wide character of the same code; the
// text ends at its first NUL, at `room` or after `name_limit` characters.
void store_name(const std::uint8_t* text, std::size_t room)
{
    std::size_t length = 0;
    while (length < name_limit && length < room && text[length] != 0) {
        reader_link.name[length] = static_cast<wchar_t>(text[length]);
        ++length;
    }
    reader_link.name[length] = L'\0';
}

// The test that makes a drive the reader's: removable, and its window file
// holds 1024 bytes at 8192 that start with a capital letter.
bool reader_drive_at_root(InfoBlock& block)
{
    if (!os::current().is_removable(reader_link.root))
        return false;
    std::uint32_t got = read_file_at(window_file_name(), block.data(), information_block_size,
                                     information_block_offset);
    return got == information_block_size && block[0] >= 'A' && block[0] <= 'Z';
}

// Sets the root to each drive in the system's order until one is the
// reader's, its information block then in `block`. Without a drive list the
// root stays as it was; with one that holds no reader it names the last drive.
bool find_reader_drive(InfoBlock& block)
{
    const std::vector<std::string> roots = os::current().drive_roots();
    for (const std::string& root : roots) {
        reader_link.root = root;
        if (reader_drive_at_root(block))
            return true;
    }
    return false;
}

// One request report out, one answer report back into `answer`; the answer
// stays cleared when none comes.
void hid_exchange(std::uint8_t request_code, std::uint8_t (&answer)[report_length])
{
    std::uint8_t request[report_length] = {};
    request[0] = request_code;
    std::fill(std::begin(answer), std::end(answer), 0);
    hid_send(0, request, report_length, hid_timeout_ms);
    hid_recv(0, answer, report_length, hid_timeout_ms);
}

// Cartridge commands go through the reader's drive files only, so a reader
// found over HID is of use only together with its drive. Nothing is sent to
// the drive. Without a reader drive the root is put back as it was.
bool locate_drive_of_hid_reader()
{
    const std::string previous_root = reader_link.root;
    InfoBlock block{};
    if (find_reader_drive(block))
        return true;
    reader_link.root = previous_root;
    return false;
}

// What a reader on USB HID answered; each answer stays cleared when none came.
struct HidAnswers {
    std::uint8_t name[report_length];
    std::uint8_t identifier[report_length];
};

bool hid_find_reader(HidAnswers& answers)
{
    // A reader that has only just been plugged in may not open at the first
    // enumeration, so the search is made twice before the reader counts as absent.
    int found = hid_open(1, reader_vendor, reader_product, -1, -1);
    if (found < 1)
        found = hid_open(1, reader_vendor, reader_product, -1, -1);
    if (found < 1)
        return false;

    hid_exchange(hid_name_request, answers.name);
    answers.name[report_length - 1] = 0;
    hid_exchange(hid_identifier_request, answers.identifier);
    return true;
}

} // namespace

bool reader_open()
{
    std::fill(std::begin(reader_link.name), std::end(reader_link.name), L'\0');
    reader_link.fw_date = 0;
    HidAnswers answers;
    if (!hid_find_reader(answers))
        return drive_find_reader();
    // The name and identifier learnt over HID stand only for a reader that is
    // found: a search that finds none leaves no name and the old identifier.
    if (!locate_drive_of_hid_reader())
        return false;
    store_name(answers.name, report_length);
    std::copy(answers.identifier, answers.identifier + identifier_size, reader_link.id);
    return true;
}

bool drive_find_reader()
{
    InfoBlock block{};
    if (!find_reader_drive(block))
        return false;

    store_name(block.data(), block.size());
    reader_link.fw_date = static_cast<std::uint32_t>(
        decimal_text_value(block.data() + date_offset, block.size() - date_offset));

    if (std::memcmp(block.data() + boot_mark_offset, boot_mark, sizeof boot_mark) == 0) {
        std::copy_n(block.data() + block_identifier_offset, identifier_size, reader_link.id);
        return true;
    }

    // The request carries the block's own bytes after its class and command.
    block[1] = identifier_request_class;
    block[2] = identifier_request_command;
    drive_send_command(block.data(), sector_size);
    // An answer too short to hold an identifier leaves none, rather than the
    // request's own bytes still in the buffer.
    if (read_file_at(window_file_name(), block.data(), information_block_size, 0) >= identifier_size)
        std::copy_n(block.data(), identifier_size, reader_link.id);
    else
        std::fill(std::begin(reader_link.id), std::end(reader_link.id), 0);
    return true;
}
