#pragma once
// The reader driven through files in the root of its drive: command sectors
// written to CMD0.CMD..CMD3.CMD in turn, answers read back uncached from the
// memory-window file, cartridge memory read from the ROM file.

#include <cstdint>
#include <string>

// Sector layout of a command: byte 0 the start byte, 1 class, 2 command,
// 4-5 address and 8-9 length little-endian, data from 12, CRC-16 of bytes
// 0..509 high byte first at 510.
inline constexpr std::uint32_t sector_size = 512;

// The information block: 1024 bytes at 8192 of the memory-window file, with
// the reader's name, its firmware date and, after the firmware command, the
// firmware identity and version.
inline constexpr std::int32_t information_block_offset = 8192;
inline constexpr std::uint32_t information_block_size = 1024;

// The reader's files, named from the drive root in the link state.
std::string command_file_name(std::uint8_t counter); // "CMD%d.CMD"
std::string window_file_name();                      // "Q-WINDOW.DMP"
std::string rom_file_name();                         // "DUMP.ROM"

// Seals every 512-byte sector of `buffer` in place (0x5A at byte 0, CRC-16 at
// 510), writes the buffer as the next command file and advances the command
// counter, whatever the outcome. Result: bytes written, 0 when the file cannot
// be created. A length that is not a whole number of sectors (or a null
// buffer with a length) is refused: nothing is sealed, sent or advanced.
std::uint32_t drive_send_command(std::uint8_t* buffer, std::uint32_t length);

// Every reader command sends through here.
std::uint32_t reader_send_command(std::uint8_t* buffer, std::uint32_t length);

// Read `length` bytes at `offset` of the memory-window / ROM file, uncached.
// Result: the number of bytes placed in `destination`; 0 for a null
// destination, a negative offset or a length beyond the result's range.
std::int32_t drive_read_window(std::int32_t offset, std::uint8_t* destination, std::uint32_t length);
std::int32_t drive_read_rom(std::int32_t offset, std::uint8_t* destination, std::uint32_t length);

// Reads `length` bytes at `offset` of an existing file, uncached. Result: the
// number of bytes read; 0 when the file cannot be opened, `destination` is
// null or `offset` is negative.
std::uint32_t read_file_at(const std::string& path, std::uint8_t* destination,
                           std::uint32_t length, std::int32_t offset);

// Creates or replaces the file with `length` bytes of `data`. A symbolic link
// at `path` is followed (a chain of them too, up to a bound) and stays: the
// file it names is the one created or replaced. A link that the system would
// not let the user follow (another user's link in a shared folder such as
// /tmp) is refused. The bytes go to a new file of a fixed-length name in that
// file's folder first, which replaces the file only once all of them are
// written and synced; it has the replaced file's permission bits, owner,
// group and access control list as far as the user may give them, giving
// nobody access they did not have (Windows: attributes), or the system's
// defaults for a new file. An existing file that the user may not write,
// anything but a regular file (a directory, pipe, socket or device), a link
// loop and any failure leave what is at `path` as it was, and no temporary
// file remains. Result: `length` on success, 0 included for an empty image;
// on failure the count that the medium took where the write stopped short
// after some bytes, fewer than `length`, and -1 otherwise: the target
// refused, nothing created, its access or bytes not kept, the final
// replacement failed.
std::int64_t write_whole_file(const std::string& path, const std::uint8_t* data,
                              std::uint32_t length);
