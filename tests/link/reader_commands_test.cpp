/*
 * Tests the reader command layer against a simulated reader behind a temporary drive. Each command
 * must show up as its sealed sector in a CMD<n>.CMD file. Memory reads are split into chunks read
 * back through the window, except that firmware 403 reads memory from the ROM file instead. The
 * firmware version and board status come from the window's answers. The fixture takes drive,
 * reader and fake from PluggedReader, and SetUp points reader_link.root at the drive so every
 * command lands there.
 */
#include "link/reader_commands.h"

#include "link/reader_link.h"
#include "tests/support/bytes.h"
#include "tests/support/plugged_reader.h"
#include "tests/support/sealed_commands.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

class ReaderCommandsTest : public ::testing::Test, protected PluggedReader {
protected:
    void SetUp() override { reader_link.root = drive.root(); }

    // What the cartridge holds at these CPU addresses right now.
    Bytes cpu_bytes(std::uint32_t address, std::uint32_t length) const
    {
        Bytes bytes;
        // Each byte comes from the cartridge model under the currently selected bank, so the
        // expected data follows bank switches made by earlier commands.
        for (std::uint32_t i = 0; i < length; ++i)
            bytes.push_back(reader.cartridge().cpu_byte(address + i, reader.selected_bank()));
        return bytes;
    }
};

} // namespace

TEST_F(ReaderCommandsTest, EachCommandGoesOutAsItsSector)
{
    struct Case {
        std::function<void()> run;
        const sim::SealedCommand& sent;
    } cases[] = {
        {[] { read_firmware_version(); }, sim::sealed_firmware},
        {[] { read_board_status(); }, sim::sealed_status},
        {[] { Bytes b(2048); read_memory(0x8000, b.data(), 2048); }, sim::sealed_read},
        {[] { write_memory_byte(0xFFF0, 0xF0); }, sim::sealed_select},
    };
    for (const Case& c : cases) {
        // The name is taken from cmd_counter before the command runs: a command must be written as
        // CMD<counter>.CMD using the counter's value at that moment.
        std::string file = drive.path("CMD" + std::to_string(reader_link.cmd_counter) + ".CMD");
        c.run();
        EXPECT_EQ(read_whole(file), c.sent.sector()) << c.sent.what;
    }
    EXPECT_EQ(reader.rejected(), 0);
}

TEST_F(ReaderCommandsTest, MemoryIsReadInChunksThroughTheWindow)
{
    using Reads = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    struct Case {
        std::uint32_t address;
        std::uint32_t length;
        Reads expected;
    } cases[] = {
        {0x8000, 3000, {{0x8000, 2048}, {0x8800, 952}}},
        {0xF800, 4096, {{0xF800, 2048}, {0x0000, 2048}}},
        {0xC000, 16384, {{0xC000, 2048}, {0xC800, 2048}, {0xD000, 2048}, {0xD800, 2048},
                         {0xE000, 2048}, {0xE800, 2048}, {0xF000, 2048}, {0xF800, 2048}}},
        {0x18010, 0x10010, {{0x8010, 16}}}, // only the low 16 bits of each
        {0x8000, 1, {{0x8000, 1}}},
    };
    // Worked example: 0x8000 + 3000 must arrive as 2048 bytes at 0x8000 and then 952 at 0x8800.
    // 0xF800 + 4096 wraps to 0x0000, because addresses are 16 bits.
    for (const Case& c : cases) {
        const std::size_t earlier = reader.received().size();
        // Only the length's low 16 bits count, so 0x10010 reads 16 bytes. The eight 0xEE bytes
        // after them must stay untouched.
        std::uint32_t n = c.length & 0xFFFF;
        Bytes destination(n + 8, 0xEE);
        read_memory(c.address, destination.data(), c.length);
        EXPECT_EQ(Bytes(destination.begin(), destination.begin() + n), cpu_bytes(c.address, n));
        EXPECT_TRUE(std::all_of(destination.begin() + n, destination.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
        Reads reads;
        // Every command received since this case began must be a 0x04 read, and together they must
        // match the expected chunks.
        for (std::size_t i = earlier; i < reader.received().size(); ++i) {
            const sim::Command& command = reader.received()[i];
            EXPECT_EQ(command.code, 0x04);
            reads.emplace_back(command.address, command.length);
        }
        EXPECT_EQ(reads, c.expected) << std::hex << c.address << "+" << c.length;
    }
}

TEST_F(ReaderCommandsTest, NothingToReadSendsNothing)
{
    // Zero length, 0x10000 (whose low 16 bits are zero) and a null destination must each send
    // nothing and write no file.
    Bytes destination(16, 0xEE);
    read_memory(0x8000, destination.data(), 0);
    read_memory(0x8000, destination.data(), 0x10000);
    read_memory(0x8000, nullptr, 2048);
    EXPECT_TRUE(reader.received().empty());
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_EQ(destination, Bytes(16, 0xEE));
}

TEST_F(ReaderCommandsTest, FromFirmware403MemoryComesFromTheRomFile)
{
    // Version 403 switches reads to the ROM file: the whole 16384-byte read at 0xC000 must equal
    // bank 7, come from that file, and write no command.
    reader_link.fw_version = 403;
    Bytes bank(16384);
    read_memory(0xC000, bank.data(), 16384);
    EXPECT_EQ(bank, reader.cartridge().banks[7]);
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_EQ(fake.bytes_read[reader.rom_path()], 16384u);

    // A short one through the scratch block, and one that meets the file's end.
    Bytes some(100, 0xEE);
    read_memory(0x8000, some.data(), 100);
    EXPECT_EQ(some, cpu_bytes(0x8000, 100));
    Bytes tail(100, 0xEE);
    // 0xFFC0 + 100 runs past the 64 KB address space, so only the first 64 bytes are filled and
    // the rest keep 0xEE.
    read_memory(0xFFC0, tail.data(), 100);
    EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 64), cpu_bytes(0xFFC0, 64));
    EXPECT_TRUE(std::all_of(tail.begin() + 64, tail.end(), [](std::uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(reader.received().empty());
}

TEST_F(ReaderCommandsTest, WrittenByteSelectsTheBank)
{
    // Both firmware paths must send bank switches as commands. After 0xF3 selects bank 3, a read
    // at 0x8000 must return bank 3.
    for (std::int32_t version : {0, 403}) {
        reader_link.fw_version = version;
        write_memory_byte(0xFFF3, 0x1F3); // only the low 8 bits are the value
        const sim::Command& sent = reader.received().back();
        EXPECT_EQ(sent.code, 0x05);
        EXPECT_EQ(sent.address, 0xFFF3);
        EXPECT_EQ(sent.length, 1);
        EXPECT_EQ(sent.value, 0xF3);
        EXPECT_EQ(reader.selected_bank(), 3);

        Bytes bank(16384);
        read_memory(0x8000, bank.data(), 16384);
        EXPECT_EQ(bank, reader.cartridge().banks[3]) << "version " << version;
        // Writing 0xF0 changes the bank again, so the next version's round does not begin with
        // bank 3 already chosen.
        write_memory_byte(0xFFF0, 0xF0);
    }
}

TEST_F(ReaderCommandsTest, FirmwareIdentityDecidesTheVersion)
{
    // -7777 is a marker meaning the version must equal its value before the call.
    const std::int32_t unchanged = -7777;
    struct Case {
        std::string firmware;
        std::uint32_t date;
        std::int32_t before;
        std::int32_t after;
    } cases[] = {
        {"NES_ZK350_FW402", 0, 0, 402},
        {"NES_ZK350_FW403", 0, 0, 403},
        {"NES_ZK350_FW  +404 beta", 0, 0, 404},
        {"NES_ZK350_FW-12", 0, 0, -12},
        {"NES_ZK350_FW", 0, 402, 0},
        {"NES_ZK350_FW99999999999999", 0, 0, std::numeric_limits<std::int32_t>::max()},
        {"NES_ZK350_FW" + std::string(1012, '7'), 0, 0, std::numeric_limits<std::int32_t>::max()},
        {"GEN_ZK350_FW", 20210925, 0, unchanged},
        {"GEN_ZK350_FW", 20210925, 402, unchanged},
        {"GEN_ZK350_FW", 20210926, 0, 403},
        {"GEN_ZK350_FW", 0xFFFFFFFFu, 0, 403}, // a negative date number
        {"GEN_ZK350_FW", 0, 0, unchanged},     // found over HID: no date
        {"nes_zk350_fw403", 0, 402, unchanged},
        {"NES_ZK350_F", 0, 402, unchanged},
    };
    for (const Case& c : cases) {
        sim::InfoBlock info;
        info.firmware = c.firmware;
        reader.set_info(info);
        reader_link.fw_date = c.date;
        reader_link.fw_version = c.before;
        std::int32_t expected = c.after == unchanged ? c.before : c.after;
        EXPECT_EQ(read_firmware_version(), expected) << c.firmware.substr(0, 30) << " " << c.date;
        EXPECT_EQ(reader_link.fw_version, expected);
    }
}

TEST_F(ReaderCommandsTest, VersionStaysWhenTheWindowCannotBeRead)
{
    // Without a window to read, the earlier 403 stays, though the 0x0E/0x01 command is still sent
    // once.
    reader_link.fw_version = 403;
    reader.set_window_file(false);
    EXPECT_EQ(read_firmware_version(), 403);
    EXPECT_EQ(reader.count(0x0E, 0x01), 1);
}

TEST_F(ReaderCommandsTest, BoardStatusIsTheFirstAnswerByte)
{
    sim::Cartridge cartridge = reader.cartridge();
    cartridge.board_status = 0x1A;
    reader.set_cartridge(cartridge);
    bool answered = false;
    EXPECT_EQ(read_board_status(&answered), 0x1A);
    EXPECT_TRUE(answered);
    EXPECT_EQ(reader.count(0x0E, 0x12), 1);

    // The sealed sector's start byte is what remains when nothing is read.
    reader.set_window_file(false);
    EXPECT_EQ(read_board_status(&answered), 0x5A);
    EXPECT_FALSE(answered);

    // Unsent, the window's older answer is read.
    reader.set_window_file(true);
    // The reader refuses the command, so the window still holds the first call's 0x1A, and
    // answered stays false.
    reader.refuse_status_commands(true);
    EXPECT_EQ(read_board_status(&answered), 0x1A);
    EXPECT_FALSE(answered);
    EXPECT_EQ(reader.count(0x0E, 0x12), 2);
}

TEST_F(ReaderCommandsTest, UnreadableWindowLeavesTheDestinationAlone)
{
    // Both chunks of the 3000-byte read (2048 and 952) are still sent, but with no window to read,
    // no byte of the destination changes.
    reader.set_window_file(false);
    Bytes destination(3000, 0xEE);
    read_memory(0x8000, destination.data(), 3000);
    EXPECT_EQ(destination, Bytes(3000, 0xEE));
    EXPECT_EQ(reader.count(0x0E, 0x04), 2);
}
