/*
 * Checks hid_open, hid_send and hid_recv against a fake OS layer, looking at the device list kept
 * in reader_link, the handles the fake holds open, and the reports it has written and queued for
 * reading. Each test starts from a reset reader_link, and ScopedOs makes the fake the current
 * layer. HidTransferTest opens two devices before each transfer test. opened(n) follows the n-th
 * list node back to its fake device through the node's handle.
 */
#include "link/hid_channel.h"
#include "link/reader_link.h"
#include "tests/support/fake_os.h"
#include "tests/support/link_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The default vendor and product, with usage page 0xFF00 and usage 0x0001, are the values the
// exact-match filter cases expect; tests change single fields to make one device fail.
fake::FakeHidDevice make_device(const std::string& path, std::uint16_t vendor = 0x0483,
                            std::uint16_t product = 0x5750)
{
    fake::FakeHidDevice device;
    device.path = path;
    device.vendor = vendor;
    device.product = product;
    device.usage_page = 0xFF00;
    device.usage = 0x0001;
    return device;
}

// Byte 0 is left at zero as the report ID slot, and each data byte is first_data plus its index:
// size 4 gives {0, 0x41, 0x42, 0x43}. A receive that drops byte 0 can then be checked byte for
// byte.
fake::Report report_of(std::size_t size, std::uint8_t first_data = 0x40)
{
    fake::Report report(size);
    for (std::size_t i = 1; i < size; ++i)
        report[i] = static_cast<std::uint8_t>(first_data + i);
    return report;
}

class HidChannelTest : public ::testing::Test {
protected:
    void SetUp() override { reset_reader_link(); }
    // Closes the list while the fake is still the current layer.
    void TearDown() override { hid_open(0, 0, 0, 0, 0); }

    // Walks next pointers from hid_head, so number must be below the length of the open list.
    fake::FakeHidDevice& opened(int number)
    {
        HidDevice* node = reader_link.hid_head;
        for (; number > 0; --number)
            node = node->next;
        return system.device(node->handle);
    }

    fake::FakeOs system;
    // Declared after system, so it is built after the fake and destroyed before it.
    os::ScopedOs scoped{system};
};

TEST_F(HidChannelTest, EveryOpenClosesTheOldListAndBuildsANewOne)
{
    system.hid_devices = {make_device("a"), make_device("b")};
    ASSERT_EQ(hid_open(2, -1, -1, -1, -1), 2);
    // A copy of the first list's handles, to prove that the second open closed every one of them.
    std::set<os::HidHandle> first = system.open_handles;

    ASSERT_EQ(hid_open(2, -1, -1, -1, -1), 2);
    for (os::HidHandle handle : first)
        EXPECT_EQ(system.open_handles.count(handle), 0u);
    EXPECT_EQ(system.open_handles.size(), 2u);
    // Two devices form a doubly linked list with null outer ends, and the head is flagged open.
    EXPECT_EQ(reader_link.hid_head->prev, nullptr);
    EXPECT_EQ(reader_link.hid_head->next, reader_link.hid_tail);
    EXPECT_EQ(reader_link.hid_tail->prev, reader_link.hid_head);
    EXPECT_EQ(reader_link.hid_tail->next, nullptr);
    EXPECT_EQ(reader_link.hid_head->open, 1);

    system.hid_devices.clear();
    // With nothing enumerated the call returns 0, closes the old handles and leaves both ends
    // null.
    EXPECT_EQ(hid_open(1, -1, -1, -1, -1), 0);
    EXPECT_TRUE(system.open_handles.empty());
    EXPECT_EQ(reader_link.hid_head, nullptr);
    EXPECT_EQ(reader_link.hid_tail, nullptr);
}

TEST_F(HidChannelTest, MaxZeroClosesEverythingAndCreatesNoEvents)
{
    system.hid_devices = {make_device("a")};
    // A max of zero returns before enumerating or creating any event.
    EXPECT_EQ(hid_open(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(system.enumerations, 0);
    EXPECT_EQ(system.events_created, 0);
    EXPECT_EQ(reader_link.read_event, os::no_event);

    ASSERT_EQ(hid_open(1, -1, -1, -1, -1), 1);
    // The first open that keeps a device creates two events. The check at the end shows that
    // closing and reopening creates no more.
    EXPECT_EQ(system.events_created, 2);
    // A negative max closes the list just as zero does.
    EXPECT_EQ(hid_open(-1, -1, -1, -1, -1), 0);
    EXPECT_TRUE(system.open_handles.empty());
    EXPECT_EQ(reader_link.hid_head, nullptr);

    ASSERT_EQ(hid_open(1, -1, -1, -1, -1), 1);
    EXPECT_EQ(system.events_created, 2) << "events are created once";
}

TEST_F(HidChannelTest, MaxKeepsTheFirstDevicesInEnumerationOrder)
{
    system.hid_devices = {make_device("first"), make_device("second")};
    // Devices are kept in enumeration order until max is reached, so max 1 keeps only "first".
    ASSERT_EQ(hid_open(1, 0x0483, 0x5750, -1, -1), 1);
    EXPECT_EQ(opened(0).path, "first");
    EXPECT_EQ(system.open_handles.size(), 1u);

    ASSERT_EQ(hid_open(2, 0x0483, 0x5750, -1, -1), 2);
    EXPECT_EQ(opened(0).path, "first");
    EXPECT_EQ(opened(1).path, "second");
}

TEST_F(HidChannelTest, FiltersMatchExactlyOrEverythingAtZeroAndBelow)
{
    struct Case {
        int vendor, product, usage_page, usage;
        bool kept;
    };
    // A filter of -1 or 0 matches every device, and any other value must equal the field. Values
    // above 0xFFFF can never equal a 16-bit field.
    const Case cases[] = {
        {-1, -1, -1, -1, true},
        {0, 0, 0, 0, true},
        {0x0483, 0x5750, 0xFF00, 0x0001, true},
        {0x0484, -1, -1, -1, false},
        {-1, 0x5751, -1, -1, false},
        {-1, -1, 0xFF01, -1, false},
        {-1, -1, -1, 0x0002, false},
        {0x10483, -1, -1, -1, false}, // above 0xFFFF matches nothing
        {-1, -1, 0x1FF00, -1, false},
    };
    system.hid_devices = {make_device("only")};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " " << c.product << " " << c.usage_page
                                        << " " << c.usage);
        // Each open replaces the previous list, so the handle count reflects only the current
        // case.
        EXPECT_EQ(hid_open(1, c.vendor, c.product, c.usage_page, c.usage), c.kept ? 1 : 0);
        EXPECT_EQ(system.open_handles.size(), c.kept ? 1u : 0u);
    }
}

TEST_F(HidChannelTest, DevicesThatCannotBeOpenedOrReadAreDroppedAndClosed)
{
    fake::FakeHidDevice closed = make_device("closed");
    closed.opens = false;
    fake::FakeHidDevice no_attributes = make_device("no attributes");
    no_attributes.has_attributes = false;
    fake::FakeHidDevice no_usage = make_device("no usage");
    no_usage.has_usage = false;
    system.hid_devices = {closed, no_attributes, no_usage, make_device("good")};

    // Asking for four keeps one. A device that fails to open, or lacks attributes or usage, is not
    // listed, and its handle does not stay open.
    ASSERT_EQ(hid_open(4, -1, -1, -1, -1), 1);
    EXPECT_EQ(opened(0).path, "good");
    EXPECT_EQ(system.open_handles.size(), 1u);
}

class HidTransferTest : public HidChannelTest {
protected:
    void SetUp() override
    {
        HidChannelTest::SetUp();
        system.hid_devices = {make_device("first"), make_device("second")};
        // An assertion failing in SetUp stops the test before its body runs.
        ASSERT_EQ(hid_open(2, -1, -1, -1, -1), 2);
    }
};

TEST_F(HidTransferTest, SendPutsReportIdZeroAheadOfTheData)
{
    std::vector<std::uint8_t> data(64, 0x11);
    data[63] = 0x99;
    // The call answers the caller's 64 bytes, although the device was given 65.
    EXPECT_EQ(hid_send(0, data.data(), 64, 100), 64);
    ASSERT_EQ(opened(0).written.size(), 1u);
    const fake::Report& sent = opened(0).written[0];
    ASSERT_EQ(sent.size(), 65u);
    EXPECT_EQ(sent[0], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + 1, sent.end()), data);
}

TEST_F(HidTransferTest, LengthsUpTo515Move)
{
    std::vector<std::uint8_t> data(516, 0x22);
    // 515 data bytes plus the report ID make 516, the largest report that passes.
    EXPECT_EQ(hid_send(0, data.data(), 515, 100), 515);
    ASSERT_EQ(opened(0).written.size(), 1u);
    EXPECT_EQ(opened(0).written[0].size(), 516u);

    // One byte more is refused before anything reaches the device.
    EXPECT_EQ(hid_send(0, data.data(), 516, 100), -1);
    EXPECT_EQ(opened(0).written.size(), 1u);

    opened(0).to_read.push_back(report_of(516));
    EXPECT_EQ(hid_recv(0, data.data(), 515, 100), 515);
    opened(0).to_read.push_back(report_of(516));
    EXPECT_EQ(hid_recv(0, data.data(), 516, 100), -1);
    // The refused receive left the second queued report unread.
    EXPECT_EQ(opened(0).to_read.size(), 1u) << "the device was not touched";
}

TEST_F(HidTransferTest, DeviceNumbersBelowZeroSelectTheHeadAndPastTheEndFail)
{
    std::uint8_t data[4] = {1, 2, 3, 4};
    // -3 selects the head, like 0.
    EXPECT_EQ(hid_send(-3, data, 4, 100), 4);
    EXPECT_EQ(opened(0).written.size(), 1u);
    EXPECT_EQ(hid_send(1, data, 4, 100), 4);
    EXPECT_EQ(opened(1).written.size(), 1u);
    EXPECT_EQ(hid_send(2, data, 4, 100), -1);
    EXPECT_EQ(hid_recv(2, data, 4, 100), -1);

    // Clearing the open flag makes send fail with no write reaching the device.
    reader_link.hid_head->open = 0;
    EXPECT_EQ(hid_send(0, data, 4, 100), -1);
    EXPECT_EQ(opened(0).written.size(), 1u);

    hid_open(0, 0, 0, 0, 0);
    EXPECT_EQ(hid_send(0, data, 4, 100), -1);
    EXPECT_EQ(hid_recv(0, data, 4, 100), -1);
}

TEST_F(HidTransferTest, ReceiveCopiesAtMostLengthAndDropsTheReportId)
{
    struct Case {
        std::size_t report_size;
        std::uint32_t length;
        int result;
    };
    // A 65-byte report gives 64 data bytes, a 10-byte one gives 9, and one holding only the ID
    // gives 0.
    const Case cases[] = {{65, 64, 64}, {10, 64, 9}, {1, 64, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report_size);
        fake::Report report = report_of(c.report_size);
        report[0] = 0x07; // whatever ID the device sends is not passed on
        opened(0).to_read.push_back(report);
        std::vector<std::uint8_t> data(64, 0xEE);
        ASSERT_EQ(hid_recv(0, data.data(), c.length, 100), c.result);
        for (int i = 0; i < c.result; ++i)
            EXPECT_EQ(data[i], report[i + 1]);
        for (std::size_t i = c.result; i < data.size(); ++i)
            EXPECT_EQ(data[i], 0xEE);
    }
}

TEST_F(HidTransferTest, ATransferThatMovesNothingFails)
{
    // A write that completes with zero bytes, and an empty read report, are both answered -1.
    opened(0).on_write = [](const fake::Report&) { return os::Transfer{os::Transfer::done, 0}; };
    std::uint8_t data[64] = {};
    EXPECT_EQ(hid_send(0, data, 64, 100), -1);
    opened(0).to_read.push_back({});
    EXPECT_EQ(hid_recv(0, data, 64, 100), -1);
}

TEST_F(HidTransferTest, TimeOutReturnsZeroAndTheNextTransferProceeds)
{
    int writes = 0;
    opened(0).on_write = [&writes](const fake::Report& report) {
        // The first write times out and later ones take the whole report.
        return ++writes == 1 ? os::Transfer{os::Transfer::timed_out, 0}
                             : os::Transfer{os::Transfer::done,
                                            static_cast<std::uint32_t>(report.size())};
    };
    std::vector<std::uint8_t> data(64, 0x5A);
    EXPECT_EQ(hid_send(0, data.data(), 64, 100), 0);
    EXPECT_EQ(hid_send(0, data.data(), 64, 100), 64);

    opened(0).to_read.push_back(report_of(65));
    // Device 1's queue is empty, so its receive times out with 0 and leaves the buffer as it was.
    EXPECT_EQ(hid_recv(1, data.data(), 64, 100), 0) << "device 1 has nothing to read";
    EXPECT_EQ(data, std::vector<std::uint8_t>(64, 0x5A));
    EXPECT_EQ(hid_recv(0, data.data(), 64, 100), 64);

    // After the timeouts, neither lock is still held.
    EXPECT_TRUE(reader_link.read_lock.try_lock());
    reader_link.read_lock.unlock();
    EXPECT_TRUE(reader_link.write_lock.try_lock());
    reader_link.write_lock.unlock();
}

TEST_F(HidTransferTest, FailurePrintsTheErrorLineAndLeavesTheBufferAlone)
{
    // The fake's error code appears in the "err N: ..." line printed to stdout when a transfer
    // fails.
    system.error_code = 5;
    opened(0).read_faults.push_back(os::Transfer::failed);
    opened(0).to_read.push_back(report_of(65));
    std::vector<std::uint8_t> data(64, 0xEE);

    testing::internal::CaptureStdout();
    EXPECT_EQ(hid_recv(0, data.data(), 64, 100), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "err 5: fake error 5\n");
    EXPECT_EQ(data, std::vector<std::uint8_t>(64, 0xEE));

    system.error_code = 32;
    opened(0).on_write = [](const fake::Report&) { return os::Transfer{os::Transfer::failed, 0}; };
    testing::internal::CaptureStdout();
    EXPECT_EQ(hid_send(0, data.data(), 64, 100), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "err 32: fake error 32\n");
}

TEST_F(HidTransferTest, TimeOutAndLengthRefusalPrintNothing)
{
    std::vector<std::uint8_t> data(600, 0);
    testing::internal::CaptureStdout();
    // A timeout, a length refusal and a device number past the end all fail without printing.
    hid_recv(1, data.data(), 64, 100);
    hid_send(0, data.data(), 516, 100);
    hid_send(5, data.data(), 64, 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
