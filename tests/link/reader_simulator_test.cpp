// The reader simulator that the link's, the dump's and the benchmark's tests
// stand on: it must play the reader's side faithfully.
#include "tests/support/reader_simulator.h"

#include "link/checksums.h"
#include "link/drive_channel.h"
#include "link/reader_link.h"
#include "tests/support/bytes.h"
#include "tests/support/plugged_reader.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Every test starts with the link's root on the simulated drive, so drive_send_command and
// drive_read_rom reach the files this reader watches; TwoReadersChainTheirHooks moves the root
// away and puts it back itself.
class ReaderSimulatorTest : public ::testing::Test, protected PluggedReader {
protected:
    void SetUp() override { reader_link.root = drive.root(); }

    // Builds one command sector: class at byte 1, code at byte 2, address little-endian at bytes 4
    // and 5, length little-endian at bytes 8 and 9, value at byte 12, all else zero. For example,
    // address 0xC000 gives sector[4] = 0x00 and sector[5] = 0xC0. Bytes 0, 510 and 511 stay zero
    // here, and the sector goes out through drive_send_command as the link would send it.
    void send(std::uint8_t command_class, std::uint8_t code, std::uint16_t address = 0,
              std::uint16_t length = 0, std::uint8_t value = 0)
    {
        std::uint8_t sector[512] = {};
        sector[1] = command_class;
        sector[2] = code;
        sector[4] = static_cast<std::uint8_t>(address);
        sector[5] = static_cast<std::uint8_t>(address >> 8);
        sector[8] = static_cast<std::uint8_t>(length);
        sector[9] = static_cast<std::uint8_t>(length >> 8);
        sector[12] = value;
        drive_send_command(sector, 512);
    }

    // Rereads the whole window file on each call, so it shows the reader's latest answer rather
    // than a copy from an earlier command.
    Bytes window(std::size_t offset, std::size_t length)
    {
        Bytes all = read_whole(reader.window_path());
        return Bytes(all.begin() + static_cast<std::ptrdiff_t>(offset),
                     all.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }

    // Reads through the link's ROM path rather than the file itself, so bank switching and planted
    // misreads show as the link would see them; the buffer starts zeroed.
    Bytes rom(std::size_t offset, std::size_t length)
    {
        Bytes bytes(length);
        drive_read_rom(static_cast<std::int32_t>(offset), bytes.data(), static_cast<std::uint32_t>(length));
        return bytes;
    }
};

// Holds no terminating NUL; tests that expect one in a block append '\0' themselves.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

} // namespace

// The 1024-byte block holds the name with its NUL at 0, "BOOT" at 256, the identifier at 512 to
// 519 and the date at 1016 to 1023. A 12-character date keeps only its first 8 characters,
// "20210926".
TEST_F(ReaderSimulatorTest, InformationBlockCarriesItsFields)
{
    sim::InfoBlock info;
    info.name = "Reader";
    info.boot = true;
    info.identifier = {1, 2, 3, 4, 5, 6, 7, 8};
    info.firmware_date = "202109261234"; // cut to the block's 8 bytes
    Bytes block = sim::information_block(info);
    ASSERT_EQ(block.size(), 1024u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 7), text(std::string("Reader") + '\0'));
    EXPECT_EQ(Bytes(block.begin() + 256, block.begin() + 260), text("BOOT"));
    EXPECT_EQ(Bytes(block.begin() + 512, block.begin() + 520), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Bytes(block.begin() + 1016, block.end()), text("20210926"));

    // The block goes after the window's first 8192 bytes, so the file grows to 9216 bytes.
    reader.set_info(info);
    EXPECT_EQ(read_whole(reader.window_path()).size(), 8192u + 1024u);
    EXPECT_EQ(window(8192, 1024), block);
    // With boot cleared, the identifier bytes come out blank as well, though info still carries
    // them.
    info.boot = false;
    block = sim::information_block(info);
    EXPECT_EQ(Bytes(block.begin() + 256, block.begin() + 260), Bytes(4, 0));
    EXPECT_EQ(Bytes(block.begin() + 512, block.begin() + 520), Bytes(8, 0));
}

TEST_F(ReaderSimulatorTest, AnswersEachCommandInTheWindow)
{
    sim::Cartridge cartridge = reader.cartridge();
    cartridge.board_status = 0x0A;
    reader.set_cartridge(cartridge);

    // A read at 0xC000 answers from banks[7], the bank the ROM file also shows at 0xC000 before
    // any select.
    send(0x0E, 0x04, 0xC000, 2048);
    EXPECT_EQ(window(0, 2048), Bytes(cartridge.banks[7].begin(), cartridge.banks[7].begin() + 2048));
    send(0x0E, 0x12);
    EXPECT_EQ(window(0, 1)[0], 0x0A);
    send(0xF0, 0x04);
    // The window's first 8 bytes hold the answer to the 0xF0/0x04 command exactly as the simulator
    // gives it.
    EXPECT_EQ(window(0, 8), Bytes({0x52, 0x44, 1, 2, 3, 4, 5, 6}));
    send(0x0E, 0x01);
    // This command's answer overwrites the name at offset 8192, and the next command of another
    // code puts the name back.
    EXPECT_EQ(window(8192, 16), text(std::string("NES_ZK350_FW402") + '\0'));
    send(0x0E, 0x12); // another command shows the name again
    EXPECT_EQ(window(8192, 13), text(std::string("ZK350 Reader") + '\0'));

    EXPECT_EQ(reader.count(0x0E, 0x04), 1);
    EXPECT_EQ(reader.count(0x0E, 0x12), 2);
    EXPECT_EQ(reader.count(0xF0, 0x04), 1);
    EXPECT_EQ(reader.count(0x0E, 0x01), 1);
    // The third command went to CMD2.CMD, so the command file's number rises by one with each
    // send.
    EXPECT_EQ(reader.received()[2].file, "CMD2.CMD");
}

TEST_F(ReaderSimulatorTest, SelectSwitchesTheBankAtTheWindowAndInTheRomFile)
{
    const auto& banks = reader.cartridge().banks;
    // Before any select the ROM file holds banks[0] at 0x8000, banks[7] at 0xC000 and zeros below
    // 0x8000.
    EXPECT_EQ(rom(0x8000, 16384), banks[0]);
    EXPECT_EQ(rom(0xC000, 16384), banks[7]);
    EXPECT_EQ(rom(0, 0x8000), Bytes(0x8000, 0));

    // 0xF6 written at 0xFFF6 selects bank 6, both at the window and in the ROM file.
    send(0x0E, 0x05, 0xFFF6, 1, 0xF6);
    EXPECT_EQ(reader.selected_bank(), 6);
    EXPECT_EQ(rom(0x8000, 16384), banks[6]);
    send(0x0E, 0x04, 0x8000, 16);
    EXPECT_EQ(window(0, 16), Bytes(banks[6].begin(), banks[6].begin() + 16));

    // Neither write below changes the bank: 0x8000 is outside the select range, and at 0xFFF7 the
    // value 0xF2 differs from the address's low byte.
    send(0x0E, 0x05, 0x8000, 1, 0xF2); // not a select address
    send(0x0E, 0x05, 0xFFF7, 1, 0xF2);
    EXPECT_EQ(reader.selected_bank(), 6);
}

TEST_F(ReaderSimulatorTest, ActsOnlyOnSealedSectors)
{
    // Two sealed selects in one file: both are acted on, in order.
    Bytes two(1024, 0);
    // Each pass fills one sector with an unsealed select. The loop writes 0xF2 at 0xFFF2 in the
    // first and 0xF3 at 0xFFF3 in the second, so the order of acting shows in the final bank, 3.
    for (std::size_t at : {0, 512}) {
        two[at + 1] = 0x0E;
        two[at + 2] = 0x05;
        two[at + 4] = 0xF0 + static_cast<std::uint8_t>(at / 512 + 2);
        two[at + 5] = 0xFF;
        two[at + 12] = two[at + 4];
    }
    drive_send_command(two.data(), 1024);
    EXPECT_EQ(reader.count(0x0E, 0x05), 2);
    ASSERT_EQ(reader.selected_bank(), 3);

    // The second select again, spoiled three ways after sealing.
    const Bytes sealed(two.begin() + 512, two.end());
    // Only the start byte is wrong here: the CRC is computed again over the first 510 bytes and
    // stored high byte first, so it still matches.
    Bytes wrong_start = sealed;
    wrong_start[0] = 0x00;
    std::uint16_t crc = crc16_calc(wrong_start.data(), 510);
    wrong_start[510] = static_cast<std::uint8_t>(crc >> 8);
    wrong_start[511] = static_cast<std::uint8_t>(crc);
    // Address and value change together to 0xFFF5/0xF5, a select that would be valid, but the
    // stored CRC no longer matches.
    Bytes changed_data = sealed;
    changed_data[12] = 0xF5;
    changed_data[4] = 0xF5;
    Bytes swapped_crc = sealed;
    std::swap(swapped_crc[510], swapped_crc[511]);
    // Bank 1 is selected before the spoiled sectors, so a bank still at 1 afterwards shows that
    // none of them was acted on.
    send(0x0E, 0x05, 0xFFF1, 1, 0xF1);
    for (const Bytes& bad : {wrong_start, changed_data, swapped_crc})
        fake.write_file(drive.path("CMD0.CMD"), bad.data(), 512);
    // A trailing part of a sector is no sector.
    fake.write_file(drive.path("CMD1.CMD"), sealed.data(), 511);

    // Only the three whole spoiled sectors count as rejected; the 511-byte write counts neither as
    // rejected nor as a command.
    EXPECT_EQ(reader.rejected(), 3);
    EXPECT_EQ(reader.selected_bank(), 1);
    EXPECT_EQ(reader.count(0x0E, 0x05), 3);
}

TEST_F(ReaderSimulatorTest, MisreadsTheNextReadsOfABank)
{
    const auto& banks = reader.cartridge().banks;
    // Bank 7 is spoiled on its next two reads and bank 2 on its next one; selecting bank 2 puts it
    // at 0x8000 in the ROM file.
    reader.misread_bank(7, 2);
    reader.misread_bank(2, 1);
    send(0x0E, 0x05, 0xFFF2, 1, 0xF2);

    // Through the window: the chunk that starts the bank is spoiled.
    send(0x0E, 0x04, 0xC000, 16);
    EXPECT_NE(window(0, 16), Bytes(banks[7].begin(), banks[7].begin() + 16));
    // A read starting inside the bank comes back correct and uses up none of the misreads: the ROM
    // read of bank 7 that follows is still spoiled.
    send(0x0E, 0x04, 0xC008, 8); // not the start of a read of the bank
    EXPECT_EQ(window(0, 8), Bytes(banks[7].begin() + 8, banks[7].begin() + 16));
    // Through the ROM file.
    EXPECT_NE(rom(0xC000, 16384), banks[7]);
    // Bank 7's two misreads went to the window read at 0xC000 and the ROM read before this one, so
    // this read is correct.
    EXPECT_EQ(rom(0xC000, 16384), banks[7]);
    EXPECT_NE(rom(0x8000, 16384), banks[2]);
    EXPECT_EQ(rom(0x8000, 16384), banks[2]);
    // Both misread counts are spent, so a window read from the bank's start is correct again.
    send(0x0E, 0x04, 0xC000, 16);
    EXPECT_EQ(window(0, 16), Bytes(banks[7].begin(), banks[7].begin() + 16));
}

TEST_F(ReaderSimulatorTest, FaultSwitches)
{
    // With the window file off, commands are still received and counted, but no answer file is
    // written.
    reader.set_window_file(false);
    EXPECT_FALSE(file_exists(reader.window_path()));
    send(0x0E, 0x12);
    EXPECT_FALSE(file_exists(reader.window_path()));
    EXPECT_EQ(reader.count(0x0E, 0x12), 1);
    reader.set_window_file(true);
    EXPECT_TRUE(file_exists(reader.window_path()));

    // Refusal hits only command files: the send returns 0 and leaves no file, while an image save
    // still writes all its bytes.
    reader.refuse_command_files(true);
    Bytes sector(512, 0);
    EXPECT_EQ(drive_send_command(sector.data(), 512), 0u);
    // CMD0.CMD went to the earlier send, so the refused command's file would have been CMD1.CMD.
    EXPECT_FALSE(file_exists(drive.path("CMD1.CMD"))); // the second send
    Bytes image(0x20010, 1);
    EXPECT_EQ(write_whole_file(drive.path("game.nes"), image.data(), 0x20010), 0x20010u);
    reader.refuse_command_files(false);
    EXPECT_EQ(drive_send_command(sector.data(), 512), 512u);

    // A short save reports 4096 bytes written and leaves no file behind; commands go on working.
    reader.stop_saves_short(4096);
    EXPECT_EQ(write_whole_file(drive.path("other.nes"), image.data(), 0x20010), 4096u);
    EXPECT_FALSE(file_exists(drive.path("other.nes")));
    EXPECT_EQ(drive_send_command(sector.data(), 512), 512u);
}

TEST_F(ReaderSimulatorTest, TwoReadersChainTheirHooks)
{
    TempDir second_drive;
    {
        // The second simulator shares the fake file system and chains its hooks after the first's;
        // each reader answers only commands sent under its own drive's root.
        sim::ReaderSimulator second(fake, second_drive.root());
        send(0x0E, 0x12);
        reader_link.root = second_drive.root();
        send(0x0E, 0x12);
        send(0x0E, 0x01);
        EXPECT_EQ(reader.count(0x0E, 0x12), 1);
        EXPECT_EQ(second.count(0x0E, 0x12), 1);
        EXPECT_EQ(second.count(0x0E, 0x01), 1);
    }
    // The first reader's hooks are back in place alone.
    reader_link.root = drive.root();
    // After the second reader is gone, this command reaches the first reader alone; its received
    // list holds just its two commands, none of those sent to the second drive.
    send(0x0E, 0x12);
    EXPECT_EQ(reader.count(0x0E, 0x12), 2);
    EXPECT_EQ(reader.received().size(), 2u);
}
