#include "link/drive_channel.h"

#include "link/checksums.h"
#include "link/os/os.h"
#include "link/reader_link.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>

namespace {

constexpr std::uint8_t sector_start = 0x5A;
constexpr std::uint32_t crc_offset = 510;

// Shorter reads go through one whole block, so that an uncached read still
// covers whole sectors.
constexpr std::uint32_t scratch_size = 1024;

// How many fresh names write_whole_file tries for its temporary file before
// it gives up; a clash is already unlikely with one.
constexpr int temporary_name_attempts = 8;

// How many links a save follows from the chosen name before it calls the
// chain a loop (the bound Linux itself puts on a path).
constexpr int link_depth_limit = 40;

void seal_sector(std::uint8_t* sector)
{
    sector[0] = sector_start;
    std::uint16_t crc = crc16_calc(sector, crc_offset);
    sector[crc_offset] = static_cast<std::uint8_t>(crc >> 8);
    sector[crc_offset + 1] = static_cast<std::uint8_t>(crc & 0xFF);
}

// The window and ROM files: a read of a whole block or more goes straight
// into the destination, a shorter one through a scratch block.
std::int32_t read_reader_file(const std::string& name, std::int32_t offset,
                              std::uint8_t* destination, std::uint32_t length)
{
    if (!destination || offset < 0 ||
        length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    if (length >= scratch_size)
        return static_cast<std::int32_t>(read_file_at(name, destination, length, offset));

    std::uint8_t scratch[scratch_size];
    std::int64_t got = os::current().read_file_uncached(name, static_cast<std::uint64_t>(offset),
                                                        scratch, scratch_size);
    if (got <= 0)
        return 0;
    std::uint32_t count = std::min(length, static_cast<std::uint32_t>(got));
    std::copy(scratch, scratch + count, destination);
    return static_cast<std::int32_t>(count);
}

// The same length whatever the target is called, so that every name the
// file system takes can be saved.
std::string temporary_name()
{
    static std::random_device entropy;
    char name[24];
    std::snprintf(name, sizeof name, ".image-%08x.tmp", static_cast<unsigned>(entropy()));
    return name;
}

// Follows the links from `path` to what it finally names, which may be a
// file still to be made where a dangling link points, and tells what that
// is. False for a chain longer than the bound, a link that cannot be read or
// one that the system would not let the user follow.
bool find_real_target(os::Os& system, std::string& path, os::FileFacts& facts)
{
    for (int depth = 0;; ++depth) {
        facts = system.file_facts(path);
        if (facts.kind != os::FileFacts::link)
            return true;
        std::string next;
        if (depth == link_depth_limit || !facts.followable || !system.read_link(path, next))
            return false;
        path = next;
    }
}

// Only a regular file that the user may write is replaced, or a name where
// nothing is yet. A pipe, socket or device is something a shell writes into
// and never replaces; an image belongs in neither, so the save refuses it.
bool may_be_saved_over(const os::FileFacts& facts)
{
    return facts.kind == os::FileFacts::missing ||
           (facts.kind == os::FileFacts::file && facts.writable);
}

} // namespace

std::string command_file_name(std::uint8_t counter)
{
    return reader_link.root + "CMD" + std::to_string(counter) + ".CMD";
}

std::string window_file_name()
{
    return reader_link.root + "Q-WINDOW.DMP";
}

std::string rom_file_name()
{
    return reader_link.root + "DUMP.ROM";
}

std::uint32_t drive_send_command(std::uint8_t* buffer, std::uint32_t length)
{
    // Sealing works on whole sectors only; a partial one would be sealed past
    // the end of the caller's buffer.
    if (length % sector_size != 0 || (length > 0 && !buffer))
        return 0;
    for (std::uint32_t i = 0; i < length; i += sector_size)
        seal_sector(buffer + i);

    std::string name = command_file_name(reader_link.cmd_counter);
    // The counter moves on before the file is opened, whether or not the
    // write then succeeds.
    reader_link.cmd_counter = static_cast<std::uint8_t>((reader_link.cmd_counter + 1) & 3);

    std::int64_t written = os::current().write_file(name, buffer, length);
    return written < 0 ? 0 : static_cast<std::uint32_t>(written);
}

std::uint32_t reader_send_command(std::uint8_t* buffer, std::uint32_t length)
{
    return drive_send_command(buffer, length);
}

std::int32_t drive_read_window(std::int32_t offset, std::uint8_t* destination, std::uint32_t length)
{
    return read_reader_file(window_file_name(), offset, destination, length);
}

std::int32_t drive_read_rom(std::int32_t offset, std::uint8_t* destination, std::uint32_t length)
{
    return read_reader_file(rom_file_name(), offset, destination, length);
}

std::uint32_t read_file_at(const std::string& path, std::uint8_t* destination,
                           std::uint32_t length, std::int32_t offset)
{
    if (!destination || offset < 0)
        return 0;
    std::int64_t got = os::current().read_file_uncached(path, static_cast<std::uint64_t>(offset),
                                                        destination, length);
    return got < 0 ? 0 : static_cast<std::uint32_t>(got);
}

std::int64_t write_whole_file(const std::string& path, const std::uint8_t* data,
                              std::uint32_t length)
{
    if (length > 0 && !data)
        return -1;
    os::Os& system = os::current();
    // The user's link stays a link: the file it names is the one replaced,
    // in its own folder.
    std::string target = path;
    os::FileFacts facts;
    if (!find_real_target(system, target, facts) || !may_be_saved_over(facts))
        return -1;
    // The image goes to a fresh file beside the target and replaces it only
    // once it is complete, so that a failed save never leaves a truncated
    // image under the user's name nor destroys the file that was there.
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        std::string temporary = system.path_beside(target, temporary_name());
        const os::NewFile made = system.write_new_file(temporary, data, length, facts);
        if (made.status == os::NewFile::not_created)
            continue;
        if (made.status == os::NewFile::complete && system.rename_replacing(temporary, target))
            return length;
        system.remove_file(temporary);
        // A write that stopped short tells how much the medium took.
        if (made.count > 0 && made.count < length)
            return made.count;
        return -1;
    }
    return -1;
}
