/*
 * Exercises the channel that talks to the reader through files in its folder. Commands go out as
 * 512-byte sectors, sealed in place and written in turn to CMD0.CMD to CMD3.CMD. Data comes back
 * by reading Q-WINDOW.DMP or DUMP.ROM at an offset. Images are saved by write_whole_file, which
 * may replace the target only with a complete new file. Before each test the global reader_link is
 * reset, its root is pointed at a fresh temporary folder, and a FakeOs is installed; through it
 * the tests refuse creates, cut writes, fail syncs or renames, and count reads and writes per
 * path.
 */
#include "link/drive_channel.h"

#include "link/reader_link.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_os.h"
#include "tests/support/link_state.h"
#include "tests/support/sealed_commands.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

class DriveChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // reader_link is global, so its command counter and root would otherwise carry over from
        // the previous test.
        reset_reader_link();
        reader_link.root = dir.root();
    }

    std::uint32_t send(Bytes& sector)
    {
        return drive_send_command(sector.data(), static_cast<std::uint32_t>(sector.size()));
    }

    TempDir dir;
    fake::FakeOs fake;
    // Declared after fake, so the fake OS exists before it is installed and is uninstalled before
    // it is destroyed.
    os::ScopedOs installed{fake};
};

} // namespace

TEST_F(DriveChannelTest, SealsTheCommandsOfTheReaderByteForByte)
{
    for (const sim::SealedCommand& c : sim::sealed_commands) {
        // The command's fields as the caller fills them, with nothing sealed.
        Bytes sector(512, 0);
        std::copy(c.head.begin() + 1, c.head.end(), sector.begin() + 1);
        const Bytes expected = c.sector();

        // The name is taken before sending, because each send advances cmd_counter to the next
        // file.
        std::string file = command_file_name(reader_link.cmd_counter);
        EXPECT_EQ(send(sector), 512u) << c.what;
        // Sealing happens in the caller's buffer itself: the same bytes that go to the file are
        // left behind in `sector`.
        EXPECT_EQ(sector, expected) << c.what << ": sealed in place";
        EXPECT_EQ(read_whole(file), expected) << c.what << ": as written";
    }
}

TEST_F(DriveChannelTest, SealsEachSectorOfALongerBufferOnItsOwn)
{
    // Byte 0 and the CRC bytes are overwritten whatever they held, as with
    // the drive search's request built in the information block.
    Bytes first = random_bytes(512, 'Z');
    Bytes second = random_bytes(512, 0x33);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());

    // A 1024-byte buffer is sent as two sectors into a single command file, and the count returned
    // covers both.
    EXPECT_EQ(send(both), 1024u);
    EXPECT_EQ(read_whole(dir.path("CMD0.CMD")), both);
    // Sealing the halves separately gives the same bytes as sealing them together, so no sector's
    // seal depends on its neighbour.
    send(first);
    send(second);
    EXPECT_EQ(Bytes(both.begin(), both.begin() + 512), first);
    EXPECT_EQ(Bytes(both.begin() + 512, both.end()), second);
    EXPECT_EQ(first[0], 0x5A);
    EXPECT_EQ(second[0], 0x5A);
}

TEST_F(DriveChannelTest, EmptySendEmptiesTheNextCommandFile)
{
    write_whole(dir.path("CMD0.CMD"), random_bytes(512, 1));
    // An empty send still creates the file, leaves it empty and uses up a turn of the counter.
    EXPECT_EQ(drive_send_command(nullptr, 0), 0u);
    EXPECT_TRUE(file_exists(dir.path("CMD0.CMD")));
    EXPECT_TRUE(read_whole(dir.path("CMD0.CMD")).empty());
    EXPECT_EQ(reader_link.cmd_counter, 1);
}

TEST_F(DriveChannelTest, RefusesAPartialSector)
{
    // Sealing it would write past the caller's buffer.
    Bytes buffer = random_bytes(700, 9);
    const Bytes before = buffer;
    // 700 is not a multiple of 512, so the whole send is refused before anything is sealed,
    // written or counted.
    EXPECT_EQ(drive_send_command(buffer.data(), 700), 0u);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(reader_link.cmd_counter, 0);
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(DriveChannelTest, CommandFilesRotateAndNeverRestart)
{
    fake.refuse_create = [this](const std::string& path) { return path == dir.path("CMD1.CMD"); };
    std::vector<std::string> used;
    std::vector<std::uint32_t> results;
    fake.after_write = [&used](const std::string& path) { used.push_back(path); };
    for (int i = 0; i < 6; ++i) {
        Bytes sector(512, 0);
        results.push_back(send(sector));
    }
    // The refused CMD1.CMD still used up its turn.
    EXPECT_EQ(results, (std::vector<std::uint32_t>{512, 0, 512, 512, 512, 0}));
    // The four names rotate CMD0, CMD1, CMD2, CMD3, CMD0, CMD1. The second CMD1 is refused again,
    // giving the trailing 0.
    EXPECT_EQ(used, (std::vector<std::string>{dir.path("CMD0.CMD"), dir.path("CMD2.CMD"),
                                              dir.path("CMD3.CMD"), dir.path("CMD0.CMD")}));
    EXPECT_EQ(fake.writes[dir.path("CMD1.CMD")], 2);
    // Six sends over four files leave the counter at 6 mod 4 = 2.
    EXPECT_EQ(reader_link.cmd_counter, 2);

    // A later job (or search) goes on from there.
    fake.refuse_create = nullptr;
    Bytes sector(512, 0);
    send(sector);
    EXPECT_EQ(used.back(), dir.path("CMD2.CMD"));
}

TEST_F(DriveChannelTest, EmptyRootNamesFilesInTheCurrentFolder)
{
    // With an empty root, each name is the bare file name, relative to the current folder.
    reader_link.root.clear();
    EXPECT_EQ(command_file_name(0), "CMD0.CMD");
    EXPECT_EQ(window_file_name(), "Q-WINDOW.DMP");
    EXPECT_EQ(rom_file_name(), "DUMP.ROM");

    std::filesystem::path previous = std::filesystem::current_path();
    // The current folder is switched to the temporary folder so the relative CMD0.CMD lands there.
    // It is restored before the checks run.
    std::filesystem::current_path(dir.root());
    Bytes sector(512, 0);
    std::uint32_t sent = send(sector);
    std::filesystem::current_path(previous);
    EXPECT_EQ(sent, 512u);
    EXPECT_EQ(read_whole(dir.path("CMD0.CMD")), sector);
}

TEST_F(DriveChannelTest, NamesFollowTheRoot)
{
    reader_link.root = "/media/reader/";
    EXPECT_EQ(command_file_name(3), "/media/reader/CMD3.CMD");
    EXPECT_EQ(window_file_name(), "/media/reader/Q-WINDOW.DMP");
    EXPECT_EQ(rom_file_name(), "/media/reader/DUMP.ROM");
    // No cut at 260 characters: a cut name would be another file.
    reader_link.root = "/" + std::string(300, 'd') + "/";
    // 300 'd's and two slashes make 302 characters, and "Q-WINDOW.DMP" adds 12.
    EXPECT_EQ(window_file_name().size(), 302u + 12u);
}

TEST_F(DriveChannelTest, ShortReadsGoThroughOneWholeBlock)
{
    // 9216 bytes, so a read starting at 8192 has only 1024 bytes left and one at 8700 has 516.
    const Bytes window = random_bytes(9216, 5);
    write_whole(window_file_name(), window);
    struct Case {
        std::int32_t offset;
        std::uint32_t length;
        std::int32_t result;
        std::uint64_t bytes_from_file; // what the uncached read fetched
    } cases[] = {
        {0, 1023, 1023, 1024},  {0, 1024, 1024, 1024},  {0, 2048, 2048, 2048},
        {8192, 1024, 1024, 1024}, {8192, 1, 1, 1024},   {8192, 1025, 1024, 1024},
        {8700, 600, 516, 516},  {9216, 10, 0, 0},       {20000, 2048, 0, 0},
    };
    for (const Case& c : cases) {
        fake.bytes_read.clear();
        // 16 bytes of 0xEE beyond the requested length show whether the read wrote past what it
        // delivered.
        Bytes destination(c.length + 16, 0xEE);
        std::int32_t got = drive_read_window(c.offset, destination.data(), c.length);
        EXPECT_EQ(got, c.result) << c.offset << "+" << c.length;
        // A request under 1024 bytes still fetches 1024 from the file, or whatever is left before
        // its end. For example, 1 byte at 8192 fetches 1024, while 600 at 8700 can fetch only 516.
        // Offsets at or past the end fetch nothing and return 0.
        EXPECT_EQ(fake.bytes_read[window_file_name()], c.bytes_from_file) << c.offset << "+" << c.length;
        EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + got, window.begin() + c.offset));
        // Nothing beyond what was delivered is touched.
        EXPECT_TRUE(std::all_of(destination.begin() + got, destination.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
    }
}

TEST_F(DriveChannelTest, RomFileReadsAtTheAddress)
{
    const Bytes rom = random_bytes(0x10000, 77);
    write_whole(rom_file_name(), rom);
    Bytes bank(16384);
    EXPECT_EQ(drive_read_rom(0xC000, bank.data(), 16384), 16384);
    EXPECT_TRUE(std::equal(bank.begin(), bank.end(), rom.begin() + 0xC000));
    Bytes tail(100, 0);
    // 0x10000 - 0xFFF0 = 16, so only the bytes up to the end of the ROM file are returned.
    EXPECT_EQ(drive_read_rom(0xFFF0, tail.data(), 100), 16);
}

TEST_F(DriveChannelTest, UnreadableOrRefusedReadsLeaveTheDestinationAlone)
{
    Bytes destination(2048, 0xEE);
    const Bytes before = destination;
    EXPECT_EQ(drive_read_window(0, destination.data(), 1023), 0); // no window file
    EXPECT_EQ(drive_read_window(0, destination.data(), 2048), 0);
    EXPECT_EQ(read_file_at(dir.path("missing"), destination.data(), 2048, 0), 0u);
    EXPECT_EQ(destination, before);

    write_whole(window_file_name(), random_bytes(9216, 1));
    fake.reads.clear();
    // Null destinations and negative offsets are turned away before any file read: fake.reads
    // stays empty.
    EXPECT_EQ(drive_read_window(0, nullptr, 100), 0);
    EXPECT_EQ(drive_read_window(0, nullptr, 2048), 0);
    EXPECT_EQ(drive_read_window(-512, destination.data(), 100), 0);
    EXPECT_EQ(drive_read_rom(-1, destination.data(), 2048), 0);
    EXPECT_EQ(read_file_at(window_file_name(), destination.data(), 2048, -1), 0u);
    EXPECT_EQ(destination, before);
    EXPECT_TRUE(fake.reads.empty());
}

TEST_F(DriveChannelTest, SavedFileReplacesTheOldOneOnlyWhenComplete)
{
    const std::string target = dir.path("game.nes");
    write_whole(target, random_bytes(300, 4));
    const Bytes image = random_bytes(0x20010, 8);
    // The whole 0x20010 bytes replace the 300-byte file. The directory count below shows that no
    // temporary file is left.
    EXPECT_EQ(write_whole_file(target, image.data(), 0x20010), 0x20010u);
    EXPECT_EQ(read_whole(target), image);
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()),
                            std::filesystem::directory_iterator()), 1);
}

TEST_F(DriveChannelTest, AnEmptyImageReplacesTheOldFileWithAnEmptyOne)
{
    const std::string target = dir.path("game.nes");
    write_whole(target, random_bytes(300, 4));
    // An empty image counts as a full save, returning 0 rather than -1, and truncates the target.
    EXPECT_EQ(write_whole_file(target, nullptr, 0), 0);
    EXPECT_TRUE(read_whole(target).empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()),
                            std::filesystem::directory_iterator()), 1);
}

TEST_F(DriveChannelTest, FailedSaveLeavesTheTargetAsItWas)
{
    const std::string target = dir.path("game.nes");
    const Bytes old_file = random_bytes(300, 4);
    const Bytes image = random_bytes(0x20010, 8);
    constexpr std::uint32_t whole = 0x20010;
    constexpr std::uint32_t empty = 0;
    struct Case {
        const char* fault;
        std::function<void()> arrange;
        const std::uint8_t* data;
        std::uint32_t length;
        // The expected return: a short write still reports how many bytes were stored (5000), yet
        // the target must stay the old one.
        std::int64_t result;
    } cases[] = {
        {"write stops short", [&] { fake.write_limit = 5000; }, image.data(), whole, 5000},
        {"nothing stored", [&] { fake.write_limit = 0; }, image.data(), whole, -1},
        {"cannot create", [&] { fake.refuse_create = [](const std::string&) { return true; }; },
         image.data(), whole, -1},
        {"not synced", [&] { fake.sync_fails = true; }, image.data(), whole, -1},
        {"rename fails", [&] { fake.rename_fails = true; }, image.data(), whole, -1},
        // Nothing written is all of an empty image, yet no success.
        {"empty image not synced", [&] { fake.sync_fails = true; }, image.data(), empty, -1},
        {"empty image, rename fails", [&] { fake.rename_fails = true; }, image.data(), empty, -1},
        {"no image given", [] {}, nullptr, whole, -1},
    };
    // Every fault switch is reset before each case, so only the fault that case arranges is
    // active.
    for (const Case& c : cases) {
        write_whole(target, old_file);
        fake.write_limit = -1;
        fake.refuse_create = nullptr;
        fake.sync_fails = false;
        fake.rename_fails = false;
        c.arrange();
        EXPECT_EQ(write_whole_file(target, c.data, c.length), c.result) << c.fault;
        EXPECT_EQ(read_whole(target), old_file) << c.fault;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()),
                                std::filesystem::directory_iterator()), 1) << c.fault;
    }
}

TEST_F(DriveChannelTest, TakenTemporaryNamesArePassedOverAndLeftAsTheyWere)
{
    const Bytes old_file = random_bytes(300, 4);
    const Bytes image = random_bytes(0x20010, 8);
    const Bytes someone_elses = {'t', 'a', 'k', 'e', 'n'};
    struct Case {
        const char* taken;
        int names_taken;
        std::int64_t result;
    } cases[] = {
        {"the first name", 1, 0x20010},
        {"every name tried", 1000, -1},
    };
    for (const Case& c : cases) {
        TempDir folder;
        const std::string target = folder.path("game.nes");
        write_whole(target, old_file);
        fake.taken.clear();
        // The fake treats this many temporary names as already taken by someone else, and records
        // them in fake.taken.
        fake.names_taken = c.names_taken;
        EXPECT_EQ(write_whole_file(target, image.data(), 0x20010), c.result) << c.taken;
        EXPECT_EQ(read_whole(target), c.result < 0 ? old_file : image) << c.taken;
        // Taken names must be skipped without being overwritten or removed, so each still holds
        // "taken".
        for (const std::string& name : fake.taken)
            EXPECT_EQ(read_whole(name), someone_elses) << c.taken;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.root()),
                                std::filesystem::directory_iterator()),
                  static_cast<std::ptrdiff_t>(fake.taken.size() + 1)) << c.taken;
    }
}

TEST_F(DriveChannelTest, AFolderOrAMissingFolderIsNoTarget)
{
    const std::string target = dir.path("taken");
    std::filesystem::create_directory(target);
    const Bytes image = random_bytes(1000, 2);
    EXPECT_EQ(write_whole_file(target, image.data(), 1000), -1);
    // A folder as target is refused, and nothing is written into it.
    EXPECT_TRUE(std::filesystem::is_empty(target));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()),
                            std::filesystem::directory_iterator()), 1);
    // A missing parent folder fails the save rather than being created.
    EXPECT_EQ(write_whole_file(dir.path("no/such/folder.nes"), image.data(), 1000), -1);
}

TEST_F(DriveChannelTest, EveryNameTheFileSystemTakesIsSaved)
{
    // 255 bytes is the longest name that Linux file systems take; 80
    // Japanese characters and ".nes" make 244 bytes of UTF-8.
    std::vector<std::string> names;
    for (std::size_t size : {5, 242, 243, 250, 254, 255})
        names.push_back(std::string(size - 4, 'n') + ".nes");
    std::string japanese;
    for (int i = 0; i < 80; ++i)
        japanese += "\xE3\x83\xAD"; // U+30ED
    names.push_back(japanese + ".nes");

    const Bytes image = random_bytes(0x20010, 3);
    for (const std::string& name : names) {
        TempDir folder;
        const std::string target = folder.path(name);
        EXPECT_EQ(write_whole_file(target, image.data(), 0x20010), 0x20010u) << name.size() << " bytes, new";
        EXPECT_EQ(read_whole(target), image) << name.size() << " bytes";
        const Bytes second = random_bytes(100, 9);
        // Replacing a file whose name is already 255 bytes must also succeed. Whatever temporary
        // name the save uses beside it has to fit the same limit.
        EXPECT_EQ(write_whole_file(target, second.data(), 100), 100u) << name.size() << " bytes, replaced";
        EXPECT_EQ(read_whole(target), second) << name.size() << " bytes";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.root()),
                                std::filesystem::directory_iterator()), 1) << name.size() << " bytes";
    }
}
