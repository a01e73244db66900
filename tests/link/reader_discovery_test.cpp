/*
 * Tests reader_open through a FakeOs that lists real temporary folders as drives, says which are
 * removable and plays HID devices. A ReaderSimulator sits behind any drive added with an
 * information block. The tests show the search order: HID devices are looked at first. Then
 * removable drives are walked for a Q-WINDOW.DMP with a valid block, and the first one is taken.
 * It fills reader_link's root, name, firmware date and identifier. The drive is asked for the
 * identifier by a command only when the block lacks the boot mark and no HID reader answered. The
 * helpers read reader_link back into values the tests can compare.
 */
#include "link/reader_discovery.h"

#include "link/hid_channel.h"
#include "link/reader_commands.h"
#include "link/reader_link.h"
#include "tests/support/fake_os.h"
#include "tests/support/link_state.h"
#include "tests/support/reader_simulator.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Identifier = std::array<std::uint8_t, 8>;

std::wstring stored_name()
{
    return reader_link.name;
}

Identifier stored_identifier()
{
    Identifier id;
    // Copies the link's eight identifier bytes so they can be compared as one value.
    std::copy(std::begin(reader_link.id), std::end(reader_link.id), id.begin());
    return id;
}

std::vector<std::string> command_files_in(const TempDir& drive)
{
    std::vector<std::string> found;
    // Only CMD0 to CMD3 are looked for; no test here starts the counter above 2.
    for (int n = 0; n < 4; ++n) {
        std::string name = "CMD" + std::to_string(n) + ".CMD";
        if (file_exists(drive.path(name)))
            found.push_back(name);
    }
    return found;
}

// Drives are real folders; the fake says which are removable and plays
// the HID devices.
class ReaderDiscoveryTest : public ::testing::Test {
protected:
    // Each test starts from a fresh link state, since reader_open changes the shared reader_link.
    void SetUp() override { reset_reader_link(); }
    void TearDown() override
    {
        readers.clear();
        hid_open(0, 0, 0, 0, 0);
    }

    // For table cases: no drives, no readers, a fresh link state.
    void start_over()
    {
        reset_reader_link();
        readers.clear();
        drives.clear();
        system.drives.clear();
    }

    // A drive in the system's list; with `info` a reader plays behind it.
    TempDir& add_drive(bool removable, const sim::InfoBlock* info = nullptr)
    {
        // Each TempDir is heap-held, so the reference returned stays valid as the vector grows.
        drives.push_back(std::make_unique<TempDir>());
        TempDir& drive = *drives.back();
        system.drives.push_back({drive.root(), removable});
        // The simulator is bound to the fake system and the drive's folder and carries a random
        // cartridge made from seed 1.
        if (info)
            readers.push_back(std::make_unique<sim::ReaderSimulator>(
                system, drive.root(), sim::random_cartridge(1), *info));
        return drive;
    }

    fake::FakeHidDevice& add_hid_reader(const std::string& name, const Identifier& id)
    {
        // The fake answers with two queued 65-byte reports: the name and then the identifier. Byte
        // 0 of each is zero and the data starts at byte 1. The returned reference points into
        // system.hid_devices, so it should be used before another device is added.
        fake::FakeHidDevice device;
        device.path = "/dev/hidraw" + std::to_string(system.hid_devices.size());
        device.vendor = 0x0483;
        device.product = 0x5750;
        fake::Report name_answer(65, 0);
        std::copy(name.begin(), name.end(), name_answer.begin() + 1);
        fake::Report id_answer(65, 0);
        std::copy(id.begin(), id.end(), id_answer.begin() + 1);
        device.to_read = {name_answer, id_answer};
        system.hid_devices.push_back(device);
        return system.hid_devices.back();
    }

    fake::FakeOs system;
    os::ScopedOs scoped{system};
    std::vector<std::unique_ptr<TempDir>> drives;
    std::vector<std::unique_ptr<sim::ReaderSimulator>> readers; // destroyed before `drives`
};

TEST_F(ReaderDiscoveryTest, DriveReaderWithoutBootMarkIsAskedForItsIdentifierOnce)
{
    sim::InfoBlock info;
    info.name = "ZK350 Reader";
    info.identifier = {9, 8, 7, 6, 5, 4, 3, 2};
    info.firmware_date = "20211102";
    add_drive(false);
    // Counter 2 means the identifier request must go out as CMD2.CMD and leave the counter at 3.
    // The first drive is fixed and is passed over.
    TempDir& drive = add_drive(true, &info);
    reader_link.cmd_counter = 2;

    ASSERT_TRUE(reader_open());
    EXPECT_EQ(reader_link.root, drive.root());
    EXPECT_EQ(stored_name(), L"ZK350 Reader");
    EXPECT_EQ(reader_link.fw_date, 20211102u);
    EXPECT_EQ(stored_identifier(), info.identifier);
    EXPECT_EQ(reader_link.cmd_counter, 3);
    EXPECT_EQ(system.enumerations, 2) << "HID looked at twice before the drives";

    ASSERT_EQ(command_files_in(drive), std::vector<std::string>{"CMD2.CMD"});
    ASSERT_EQ(readers[0]->count(0xF0, 0x04), 1);
    EXPECT_EQ(readers[0]->received().size(), 1u);
    // The request carries the information block's own bytes after its header.
    std::vector<std::uint8_t> sent = read_whole(drive.path("CMD2.CMD"));
    std::vector<std::uint8_t> block = sim::information_block(info);
    ASSERT_EQ(sent.size(), 512u);
    // Bytes 3 to 509 of the 512-byte request must equal the same bytes of the block.
    EXPECT_TRUE(std::equal(sent.begin() + 3, sent.begin() + 510, block.begin() + 3));
}

TEST_F(ReaderDiscoveryTest, BootBlockCarriesTheIdentifierAndNoCommandIsWritten)
{
    sim::InfoBlock info;
    info.boot = true;
    info.identifier = {1, 1, 2, 3, 5, 8, 13, 21};
    // With the boot mark, the identifier comes from the block itself, so no command file is
    // written and the counter stays 0.
    TempDir& drive = add_drive(true, &info);

    ASSERT_TRUE(reader_open());
    EXPECT_EQ(stored_identifier(), info.identifier);
    EXPECT_TRUE(command_files_in(drive).empty());
    EXPECT_TRUE(readers[0]->received().empty());
    EXPECT_EQ(reader_link.cmd_counter, 0);
}

TEST_F(ReaderDiscoveryTest, FirstRemovableDriveWithAValidBlockIsTaken)
{
    sim::InfoBlock fixed_reader;
    fixed_reader.name = "Fixed";
    sim::InfoBlock first;
    first.name = "First";
    first.boot = true;
    sim::InfoBlock second;
    second.name = "Second";
    second.boot = true;
    // The fixed drive's reader is never read, and the drive without a window file is passed over.
    // The first removable drive with a valid block wins, and the fourth drive's window is never
    // opened.
    add_drive(false, &fixed_reader);
    add_drive(true); // no window file at all
    TempDir& taken = add_drive(true, &first);
    add_drive(true, &second);

    ASSERT_TRUE(reader_open());
    EXPECT_EQ(reader_link.root, taken.root());
    EXPECT_EQ(stored_name(), L"First");
    EXPECT_EQ(system.reads.count(drives[0]->path("Q-WINDOW.DMP")), 0u)
        << "a fixed disk is not even looked into";
    EXPECT_EQ(system.reads.count(drives[3]->path("Q-WINDOW.DMP")), 0u)
        << "the search stops at the first reader";
}

TEST_F(ReaderDiscoveryTest, BlocksNotStartingWithACapitalLetterArePassedOver)
{
    // The names fail for different reasons: lower case, a digit, empty, '@' just below 'A' and '['
    // just above 'Z'.
    for (const char* name : {"zk350", "3DS", "", "@", "["}) {
        SCOPED_TRACE(name);
        start_over();
        sim::InfoBlock info;
        info.name = name;
        add_drive(true, &info);
        TempDir& last = add_drive(false);

        EXPECT_FALSE(reader_open());
        EXPECT_EQ(reader_link.root, last.root()) << "a failed search ends on the last drive";
        EXPECT_EQ(stored_name(), L"");
        EXPECT_TRUE(command_files_in(*drives[0]).empty());
    }
}

TEST_F(ReaderDiscoveryTest, WindowFileTooShortForTheBlockIsPassedOver)
{
    TempDir& drive = add_drive(true);
    // One byte short of 8192 + 1024, the end of the block that starts at 8192.
    std::vector<std::uint8_t> window(8192 + 1023, 'A');
    write_whole(drive.path("Q-WINDOW.DMP"), window);
    EXPECT_FALSE(reader_open());
}

TEST_F(ReaderDiscoveryTest, WindowFileThatLinksToALocalFileIsNotTheReaders)
{
    // A valid block without the boot mark, so that a drive taken for a
    // reader would get the block's bytes back in its identifier request.
    TempDir home;
    sim::InfoBlock info;
    info.name = "Private notes";
    const std::vector<std::uint8_t> local = sim::window_file(info);
    write_whole(home.path("notes.txt"), local);
    TempDir& drive = add_drive(true);
    std::error_code error;
    std::filesystem::create_symlink(home.path("notes.txt"), drive.path("Q-WINDOW.DMP"), error);
    if (error)
        GTEST_SKIP() << "this system makes no symbolic links here: " << error.message();

    // A window file that is a link to a local file is refused: nothing is written anywhere and the
    // local file is left as it was.
    EXPECT_FALSE(reader_open());
    EXPECT_EQ(stored_name(), L"");
    EXPECT_TRUE(command_files_in(drive).empty());
    EXPECT_TRUE(system.writes.empty()) << "nothing of the local file goes anywhere";
    EXPECT_EQ(read_whole(home.path("notes.txt")), local);
}

TEST_F(ReaderDiscoveryTest, NameIsCutTo61CharactersAndDateReadToTheBlocksEnd)
{
    struct Case {
        std::string date;
        std::uint32_t fw_date;
    };
    // Dates read like signed numbers: -1 is stored as 0xFFFFFFFF, an empty date as 0, and " 2021x"
    // as 2021.
    const Case dates[] = {{"20210926", 20210926u}, {"-1", 0xFFFFFFFFu}, {"", 0u}, {" 2021x", 2021u}};
    for (const Case& c : dates) {
        SCOPED_TRACE(c.date);
        start_over();
        sim::InfoBlock info;
        info.boot = true;
        // The 71-character name is cut to 61 characters, so the trailing 0xE9 byte is lost along
        // with the extra x's.
        info.name = "N" + std::string(69, 'x') + std::string(1, '\xE9');
        info.firmware_date = c.date;
        add_drive(true, &info);

        ASSERT_TRUE(reader_open());
        EXPECT_EQ(stored_name(), L"N" + std::wstring(60, L'x'));
        EXPECT_EQ(reader_link.name[61], L'\0');
        EXPECT_EQ(reader_link.fw_date, c.fw_date);
    }
}

TEST_F(ReaderDiscoveryTest, BytesAbove127BecomeWideCharactersOfTheSameCode)
{
    sim::InfoBlock info;
    info.boot = true;
    info.name = "R\xE9" "der";
    add_drive(true, &info);
    ASSERT_TRUE(reader_open());
    EXPECT_EQ(stored_name(), L"R\u00E9der");
}

TEST_F(ReaderDiscoveryTest, FailedSearchClearsNameAndDateAndKeepsTheRest)
{
    sim::InfoBlock info;
    info.boot = true;
    info.identifier = {4, 4, 4, 4, 4, 4, 4, 4};
    add_drive(true, &info);
    ASSERT_TRUE(reader_open());
    reader_link.fw_version = 403;

    // With the simulator gone and the window removed, the second search finds nothing. It clears
    // name and date but keeps the identifier and the version. Its root ends on the last drive.
    readers.clear();
    TempDir& last = add_drive(false);
    std::filesystem::remove(drives[0]->path("Q-WINDOW.DMP"));
    EXPECT_FALSE(reader_open());
    EXPECT_EQ(stored_name(), L"");
    EXPECT_EQ(reader_link.fw_date, 0u);
    EXPECT_EQ(stored_identifier(), info.identifier);
    EXPECT_EQ(reader_link.fw_version, 403);
    EXPECT_EQ(reader_link.root, last.root());
}

TEST_F(ReaderDiscoveryTest, NoDriveListLeavesTheRootAlone)
{
    reader_link.root = "/media/earlier/";
    // When the drive list cannot be had, the search fails before any root is set.
    system.drive_list_fails = true;
    EXPECT_FALSE(reader_open());
    EXPECT_EQ(reader_link.root, "/media/earlier/");
}

TEST_F(ReaderDiscoveryTest, IdentifierAnswerTooShortLeavesNoIdentifier)
{
    // No reader behind the files: the test puts the answer in place itself.
    const std::vector<std::uint8_t> window = sim::window_file({});
    const std::vector<std::uint8_t> answer = {1, 2, 3, 4, 5, 6, 7, 8};

    for (std::size_t answer_size : {0, 7, 8}) {
        SCOPED_TRACE(answer_size);
        start_over();
        TempDir& drive = add_drive(true);
        write_whole(drive.path("Q-WINDOW.DMP"), window);
        // After each write, the hook replaces the window with a 0-, 7- or 8-byte answer. Only a
        // full eight bytes set the identifier; shorter answers zero it despite the 0xAB filler.
        system.after_write = [&](const std::string&) {
            write_whole(drive.path("Q-WINDOW.DMP"),
                        std::vector<std::uint8_t>(answer.begin(), answer.begin() + answer_size));
        };
        std::fill(std::begin(reader_link.id), std::end(reader_link.id), 0xAB);

        ASSERT_TRUE(reader_open());
        Identifier expected{};
        if (answer_size == 8)
            std::copy(answer.begin(), answer.end(), expected.begin());
        EXPECT_EQ(stored_identifier(), expected);
    }
    system.after_write = {};
}

TEST_F(ReaderDiscoveryTest, HidReaderIsAskedForNameAndIdentifierAndGetsItsDrive)
{
    const Identifier hid_id = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    add_hid_reader("ZK350 HID", hid_id);
    sim::InfoBlock info;
    info.name = "Drive Name";
    info.identifier = {1, 2, 3, 4, 5, 6, 7, 8};
    add_drive(false);
    TempDir& drive = add_drive(true, &info);

    // One enumeration is enough when a HID reader answers. Name and identifier come from HID, and
    // the date stays 0. The root is still the removable drive with a valid block.
    ASSERT_TRUE(reader_open());
    EXPECT_EQ(system.enumerations, 1);
    EXPECT_EQ(stored_name(), L"ZK350 HID");
    EXPECT_EQ(stored_identifier(), hid_id);
    EXPECT_EQ(reader_link.fw_date, 0u);
    EXPECT_EQ(reader_link.root, drive.root());
    EXPECT_TRUE(command_files_in(drive).empty()) << "no identifier request to the drive";
    EXPECT_EQ(reader_link.cmd_counter, 0);

    const std::vector<fake::Report>& sent = system.hid_devices[0].written;
    ASSERT_EQ(sent.size(), 2u);
    // Requests are 65-byte reports with the command in byte 1: 0x11 asks for the name, then 0x10
    // for the identifier.
    fake::Report name_request(65, 0);
    name_request[1] = 0x11;
    fake::Report id_request(65, 0);
    id_request[1] = 0x10;
    EXPECT_EQ(sent[0], name_request);
    EXPECT_EQ(sent[1], id_request);
    EXPECT_EQ(system.open_handles.size(), 1u) << "the reader stays open";
}

TEST_F(ReaderDiscoveryTest, CommandsAfterAHidDiscoveryReachTheReadersDrive)
{
    add_hid_reader("ZK350 HID", {});
    sim::InfoBlock info;
    info.firmware = "NES_ZK350_FW403";
    TempDir& fixed = add_drive(false);
    add_drive(true, &info);

    // After a HID discovery, later commands must reach the removable reader's drive, not the fixed
    // drive listed before it.
    ASSERT_TRUE(reader_open());
    EXPECT_EQ(read_firmware_version(), 403);
    EXPECT_EQ(readers[0]->count(0x0E, 0x01), 1);
    EXPECT_TRUE(command_files_in(fixed).empty());
}

TEST_F(ReaderDiscoveryTest, HidReaderBusyAtFirstIsFoundOnTheRetry)
{
    fake::FakeHidDevice& device = add_hid_reader("Retry", {});
    // The first open finds the device busy, so a second enumeration is needed before the name is
    // read.
    device.busy_opens = 1;
    sim::InfoBlock info;
    add_drive(true, &info);

    ASSERT_TRUE(reader_open());
    EXPECT_EQ(system.enumerations, 2);
    EXPECT_EQ(stored_name(), L"Retry");
}

TEST_F(ReaderDiscoveryTest, SilentHidReaderCountsAsFoundWithEmptyNameAndZeroIdentifier)
{
    fake::FakeHidDevice& device = add_hid_reader("", {});
    device.to_read.clear();
    fake::Report long_name(65, 'L');
    long_name[0] = 0;
    // Only one report is queued: the name fills all 64 bytes with no terminator and is cut to 61
    // characters. The identifier answer never arrives, so the 0xAB filler becomes zero.
    device.to_read.push_back(long_name); // 64 name bytes without a NUL
    std::fill(std::begin(reader_link.id), std::end(reader_link.id), 0xAB);
    sim::InfoBlock info;
    add_drive(true, &info);

    ASSERT_TRUE(reader_open());
    EXPECT_EQ(stored_name(), std::wstring(61, L'L'));
    EXPECT_EQ(stored_identifier(), Identifier{}) << "the identifier answer never came";
}

TEST_F(ReaderDiscoveryTest, HidReaderWithoutItsDriveIsNotOpenedAndTheRootStays)
{
    add_hid_reader("ZK350 HID", {});
    sim::InfoBlock on_fixed;
    TempDir& fixed = add_drive(false, &on_fixed);
    TempDir& plain = add_drive(true);
    reader_link.root = "/media/earlier/";
    const Identifier earlier_id = {7, 7, 7, 7, 7, 7, 7, 7};
    std::copy(earlier_id.begin(), earlier_id.end(), std::begin(reader_link.id));

    // The fixed drive's block does not count and the removable drive has none, so the HID reader
    // alone does not make the search succeed. The earlier root and identifier stay and nothing is
    // written.
    EXPECT_FALSE(reader_open());
    EXPECT_EQ(reader_link.root, "/media/earlier/");
    // A search that finds no reader leaves no name and keeps the identifier.
    EXPECT_EQ(stored_name(), L"");
    EXPECT_EQ(stored_identifier(), earlier_id);
    EXPECT_TRUE(command_files_in(fixed).empty());
    EXPECT_TRUE(command_files_in(plain).empty());
    EXPECT_TRUE(system.writes.empty()) << "no command file anywhere";
}

} // namespace
