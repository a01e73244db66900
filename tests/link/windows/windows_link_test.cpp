// The link itself over the real Win32 layer: the drive channel and the drive
// search on the removable drive that scripts/test-windows.sh maps
// (DUMPER_WINE_DRIVE, "X:\"), and the HID channel on Wine's own devices.

#include "link/drive_channel.h"
#include "link/hid_channel.h"
#include "link/os/os.h"
#include "link/reader_discovery.h"
#include "link/reader_link.h"
#include "tests/link/windows/wine_drive_test.h"
#include "tests/support/bytes.h"
#include "tests/support/link_state.h"
#include "tests/support/reader_simulator.h"
#include "tests/support/sealed_commands.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The reader's memory-window file.
Bytes window_with_block(const char* name, bool boot)
{
    // Fixed identifier bytes 0xA0 to 0xA7 and date, so the tests can check what the drive search
    // parses out.
    sim::InfoBlock info;
    info.name = name;
    info.boot = boot;
    info.identifier = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    info.firmware_date = "20210926";
    return sim::window_file(info);
}

// The global link state is cleared before the drive is set up and again after it is torn down, so
// no root, name or counter carries over to the next test.
class WineDriveLinkTest : public WineDriveTest {
protected:
    void SetUp() override
    {
        reset_reader_link();
        WineDriveTest::SetUp();
    }
    void TearDown() override
    {
        WineDriveTest::TearDown();
        reset_reader_link();
    }
};

TEST_F(WineDriveLinkTest, CommandsAndAnswersGoThroughTheDriveFiles)
{
    reader_link.root = root_;
    // Only class and code are set; the file on the drive equals the sealed sector that
    // sim::sealed_firmware holds, so drive_send_command adds the seal.
    std::uint8_t command[512] = {0, 0x0E, 0x01};
    EXPECT_EQ(drive_send_command(command, 512), 512u);
    EXPECT_EQ(read_whole(root_ + "CMD0.CMD"), sim::sealed_firmware.sector());

    std::vector<std::uint8_t> window = window_with_block("NES reader", true);
    // Distinct bytes at 0 and 9 show that a 10-byte read from offset 0 returns exactly those
    // bytes.
    window[0] = 0x12;
    window[9] = 0x34;
    write_whole(root_ + "Q-WINDOW.DMP", window);
    std::vector<std::uint8_t> block(1024);
    EXPECT_EQ(drive_read_window(8192, block.data(), 1024), 1024);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), window.begin() + 8192));
    std::uint8_t status[10] = {};
    EXPECT_EQ(drive_read_window(0, status, 10), 10);
    EXPECT_EQ(status[0], 0x12);
    EXPECT_EQ(status[9], 0x34);

    const Bytes rom = random_bytes(0x10000, 1);
    write_whole(root_ + "DUMP.ROM", rom);
    std::vector<std::uint8_t> bank(16384);
    // A 16384-byte read at 0xC000 must match the file's bytes at that offset.
    EXPECT_EQ(drive_read_rom(0xC000, bank.data(), 16384), 16384);
    EXPECT_TRUE(std::equal(bank.begin(), bank.end(), rom.begin() + 0xC000));
}

TEST_F(WineDriveLinkTest, TheDriveSearchTakesTheMappedDrive)
{
    write_whole(root_ + "Q-WINDOW.DMP", window_with_block("NES reader", true));
    // The search takes the mapped drive and parses the window's block: the name as a wide string,
    // the date as the number 20210926, and the identifier bytes.
    ASSERT_TRUE(drive_find_reader());
    EXPECT_EQ(reader_link.root, root_);
    EXPECT_EQ(std::wstring(reader_link.name), L"NES reader");
    EXPECT_EQ(reader_link.fw_date, 20210926u);
    EXPECT_EQ(reader_link.id[0], 0xA0);
    EXPECT_EQ(reader_link.id[7], 0xA7);
    EXPECT_FALSE(file_exists(root_ + "CMD0.CMD")) << "a block with BOOT needs no request";
}

TEST_F(WineDriveLinkTest, WithoutBootTheIdentifierIsAskedOnTheDrive)
{
    write_whole(root_ + "Q-WINDOW.DMP", window_with_block("Reader", false));
    // Without BOOT the search writes one sealed request to CMD0.CMD: start byte 0x5A, class 0xF0,
    // code 0x04, and the command counter moves to 1.
    ASSERT_TRUE(drive_find_reader());
    const std::vector<std::uint8_t> request = read_whole(root_ + "CMD0.CMD");
    ASSERT_EQ(request.size(), 512u);
    EXPECT_EQ(request[0], 0x5A);
    EXPECT_EQ(request[1], 0xF0);
    EXPECT_EQ(request[2], 0x04);
    EXPECT_EQ(reader_link.cmd_counter, 1);
}

TEST_F(WineDriveLinkTest, ReaderOpenFindsNoHidReaderAndTakesTheDrive)
{
    write_whole(root_ + "Q-WINDOW.DMP", window_with_block("NES reader", true));
    // reader_open ends on the drive; hid_head stays null because none of Wine's devices passes the
    // HID filters.
    EXPECT_TRUE(reader_open());
    EXPECT_EQ(reader_link.root, root_);
    EXPECT_EQ(reader_link.hid_head, nullptr) << "Wine's devices are not the reader";
}

TEST_F(WineDriveLinkTest, WithNoReaderTheRootNamesTheLastDrive)
{
    const std::vector<std::string> roots = os::platform().drive_roots();
    ASSERT_FALSE(roots.empty());
    // Without a window file no drive qualifies: reader_open fails and leaves the root at the last
    // listed drive with an empty name.
    EXPECT_FALSE(reader_open());
    EXPECT_EQ(reader_link.root, roots.back());
    EXPECT_EQ(reader_link.name[0], L'\0');
}

// What the layer says about each present HID interface.
struct SeenDevice {
    std::uint16_t vendor, product, usage_page, usage;
};

// Keeps only devices that open and answer both queries; the others are skipped silently.
std::vector<SeenDevice> seen_devices()
{
    os::Os& layer = os::platform();
    std::vector<SeenDevice> seen;
    for (const std::string& path : layer.hid_interfaces()) {
        const os::HidHandle device = layer.hid_open(path);
        if (device == os::invalid_hid)
            continue;
        SeenDevice d{};
        if (layer.hid_attributes(device, d.vendor, d.product) &&
            layer.hid_top_level_usage(device, d.usage_page, d.usage))
            seen.push_back(d);
        layer.hid_close(device);
    }
    return seen;
}

TEST(WineHidLinkTest, TheFiltersPickAmongWinesOwnDevices)
{
    reset_reader_link();
    const std::vector<SeenDevice> seen = seen_devices();
    if (seen.empty())
        GTEST_SKIP() << "this Wine offers no HID device";
    const SeenDevice& first = seen.front();
    // Counts the seen devices that pass the filters, with a value of zero or less matching
    // anything; the test expects hid_open to open that many.
    const auto matching = [&](int vendor, int product, int page, int usage) {
        return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const SeenDevice& d) {
            return (vendor <= 0 || d.vendor == vendor) && (product <= 0 || d.product == product) &&
                   (page <= 0 || d.usage_page == page) && (usage <= 0 || d.usage == usage);
        }));
    };
    const int all = static_cast<int>(seen.size());

    // A limit of 1 with the reader's IDs opens nothing. A limit of all + 1 with wildcards opens
    // all present devices and no more.
    EXPECT_EQ(hid_open(1, 0x0483, 0x5750, -1, -1), 0);
    EXPECT_EQ(hid_open(all + 1, -1, -1, -1, -1), all);
    EXPECT_EQ(hid_open(all, first.vendor, 0, 0, 0), matching(first.vendor, 0, 0, 0));
    EXPECT_EQ(hid_open(all, first.vendor, first.product, first.usage_page, first.usage),
              matching(first.vendor, first.product, first.usage_page, first.usage));
    // A usage above 16 bits matches no device; the value is not cut down to 16 bits.
    EXPECT_EQ(hid_open(all, -1, -1, first.usage_page, first.usage + 0x10000), 0);

    // The first device, quiet as Wine's devices are, lets a report read time out.
    ASSERT_EQ(hid_open(1, first.vendor, first.product, first.usage_page, first.usage), 1);
    std::uint8_t answer[64];
    std::fill(std::begin(answer), std::end(answer), 0xEE);
    // With a quiet device, a read of device 0 returns 0 at the time-out and leaves the buffer
    // untouched; index 1 fails because only one device is open.
    EXPECT_EQ(hid_recv(0, answer, 64, 100), 0);
    EXPECT_EQ(answer[0], 0xEE);
    EXPECT_EQ(hid_recv(1, answer, 64, 100), -1) << "only one device is open";
    reset_reader_link();
}

} // namespace
