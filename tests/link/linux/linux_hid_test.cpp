/*
 * Tests the Linux hidraw transfer calls and the LinuxOs HID queries. Each fixture test drives the
 * link end through hid_write or hidraw_read while the test plays the device on the other end. The
 * last two tests need no socket pair. One lists interfaces from a made-up sys tree. The other
 * opens a plain file as a node.
 */
#include "link/os/linux/hidraw_transfer.h"
#include "link/os/linux/linux_os.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A socket pair that keeps message boundaries stands in for a hidraw node:
// one read takes one whole report, cut to the room given.
class HidrawTransferTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0); }
    void TearDown() override
    {
        // Closes only the ends still open; a test that closes one itself leaves -1 there.
        for (int fd : ends)
            if (fd >= 0)
                close(fd);
    }

    void device_sends(const std::vector<std::uint8_t>& report)
    {
        ASSERT_EQ(write(ends[1], report.data(), report.size()), static_cast<ssize_t>(report.size()));
    }

    int ends[2] = {-1, -1};
    // A reference to ends[0], so setting link to -1 also marks that end as closed for TearDown.
    int& link = ends[0];
    os::LinuxOs system;
};

TEST_F(HidrawTransferTest, WriteSendsTheWholeReportIdIncluded)
{
    std::vector<std::uint8_t> report = counting_bytes(65, 0);
    os::Transfer transfer = system.hid_write(link, system.create_event(), report.data(), 65, 100);
    EXPECT_EQ(transfer.status, os::Transfer::done);
    EXPECT_EQ(transfer.count, 65u);
    std::vector<std::uint8_t> arrived(100);
    ASSERT_EQ(read(ends[1], arrived.data(), arrived.size()), 65);
    arrived.resize(65);
    EXPECT_EQ(arrived, report);
}

TEST_F(HidrawTransferTest, UnnumberedReportGetsReportIdZeroAhead)
{
    device_sends(counting_bytes(64, 0x80));
    std::vector<std::uint8_t> report(65, 0xEE);
    // False means the report is taken as unnumbered: an ID byte of 0 goes in front, so 64 bytes
    // sent are read as 65.
    os::Transfer transfer = hidraw_read(link, report.data(), 65, 100, false);
    ASSERT_EQ(transfer.status, os::Transfer::done);
    EXPECT_EQ(transfer.count, 65u);
    EXPECT_EQ(report[0], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(report.begin() + 1, report.end()), counting_bytes(64, 0x80));

    device_sends(counting_bytes(9, 0x10));
    transfer = hidraw_read(link, report.data(), 65, 100, false);
    // 9 bytes plus the ID byte give 10. report[9] is the ninth byte sent, 0x10 + 8 = 0x18.
    // report[10] still holds 0x80 + 9 from the earlier 64-byte report.
    EXPECT_EQ(transfer.count, 10u);
    EXPECT_EQ(report[9], 0x18);
    EXPECT_EQ(report[10], 0x80 + 9) << "nothing past the report is touched";
}

TEST_F(HidrawTransferTest, NumberedReportComesAsItIs)
{
    std::vector<std::uint8_t> sent = counting_bytes(65, 0x02);
    device_sends(sent);
    std::vector<std::uint8_t> report(65);
    os::Transfer transfer = hidraw_read(link, report.data(), 65, 100, true);
    ASSERT_EQ(transfer.status, os::Transfer::done);
    EXPECT_EQ(transfer.count, 65u);
    EXPECT_EQ(report, sent);
}

TEST_F(HidrawTransferTest, TimeOutStartsNoReadAndTheNextReportStillArrives)
{
    std::vector<std::uint8_t> report(65, 0xEE);
    // Nothing has been sent, so after 10 ms the read times out and the buffer keeps its 0xEE fill.
    EXPECT_EQ(hidraw_read(link, report.data(), 65, 10, false).status, os::Transfer::timed_out);
    EXPECT_EQ(report, std::vector<std::uint8_t>(65, 0xEE));

    device_sends(counting_bytes(64, 0));
    EXPECT_EQ(hidraw_read(link, report.data(), 65, 10, false).count, 65u);
}

TEST_F(HidrawTransferTest, ClosedDeviceFailsWithItsErrno)
{
    // The link end is closed here and its number kept in closed. Link then becomes -1 so TearDown
    // does not close that number a second time.
    close(link);
    const int closed = link;
    link = -1;
    std::vector<std::uint8_t> report(65, 0xEE);
    // Cleared first, so the EBADF checked next can only come from this call.
    errno = 0;
    EXPECT_EQ(system.hid_write(closed, system.create_event(), report.data(), 65, 10).status,
              os::Transfer::failed);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(hidraw_read(closed, report.data(), 65, 10, false).status, os::Transfer::failed);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(report, std::vector<std::uint8_t>(65, 0xEE));
}

TEST(LinuxHidTest, InterfacesAreTheHidrawNodesInNumericOrder)
{
    TempDir folder;
    // Only "hidraw" followed by digits counts, so "hidrawx", "hidraw" and "input3" are left out.
    // The order is by number, so hidraw10 comes after hidraw2, not before it as text would sort.
    for (const char* name : {"hidraw10", "hidraw2", "hidraw0", "hidrawx", "hidraw", "input3"})
        std::filesystem::create_directories(folder.path("sys/class/hidraw/") + name);
    os::LinuxOs system(folder.path("proc"), folder.path("sys"));
    const std::vector<std::string> expected = {"/dev/hidraw0", "/dev/hidraw2", "/dev/hidraw10"};
    EXPECT_EQ(system.hid_interfaces(), expected);

    // A sys root without class/hidraw gives an empty list rather than an error.
    os::LinuxOs bare(folder.path("proc"), folder.path("nothing"));
    EXPECT_TRUE(bare.hid_interfaces().empty());
}

TEST(LinuxHidTest, NodeThatIsNoHidDeviceGivesNothingAway)
{
    TempDir folder;
    write_whole(folder.path("not-hid"), std::vector<std::uint8_t>(100, 1));
    os::LinuxOs system;
    EXPECT_EQ(system.hid_open(folder.path("missing")), os::invalid_hid);

    // A plain file opens, but the attribute and usage queries and the read all fail, and the
    // buffer is left as it was.
    os::HidHandle handle = system.hid_open(folder.path("not-hid"));
    ASSERT_NE(handle, os::invalid_hid);
    std::uint16_t a = 7, b = 7;
    EXPECT_FALSE(system.hid_attributes(handle, a, b));
    EXPECT_FALSE(system.hid_top_level_usage(handle, a, b));
    std::vector<std::uint8_t> report(65, 0xEE);
    EXPECT_EQ(system.hid_read(handle, system.create_event(), report.data(), 65, 10).status,
              os::Transfer::failed);
    EXPECT_EQ(report, std::vector<std::uint8_t>(65, 0xEE));
    system.hid_close(handle);
    // After the close, create_event still gives a usable event.
    EXPECT_NE(system.create_event(), os::no_event);
}

} // namespace
