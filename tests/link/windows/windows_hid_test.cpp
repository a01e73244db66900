// The Win32 HID primitives under Wine. Wine has no reader, so the overlapped
// transfers run on a named pipe, which completes, stays pending and breaks
// the way a HID handle does; enumeration runs on whatever Wine offers.

#include "link/os/windows/windows_os.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A byte pipe whose server end this test holds and whose client end the
// layer opens as it opens a HID interface (overlapped, read and write).
class PipeTest : public ::testing::Test {
protected:
    // The static serial gives each test in the process its own pipe name. The name is plain ASCII,
    // so widening it byte by byte is exact. The server end allows one instance and blocks, and
    // hid_open opens the client end.
    void SetUp() override
    {
        static int serial = 0;
        name_ = "\\\\.\\pipe\\dumper-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++serial);
        const std::wstring wide(name_.begin(), name_.end());
        server_ = CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                   0, nullptr);
        ASSERT_NE(server_, INVALID_HANDLE_VALUE);
        device_ = layer.hid_open(name_);
        ASSERT_NE(device_, os::invalid_hid);
        event_ = layer.create_event();
        ASSERT_NE(event_, os::no_event);
    }
    // Closes only what SetUp managed to get, since a failed ASSERT stops SetUp early; a test that
    // closes the server itself sets server_ to invalid so it is not closed twice.
    void TearDown() override
    {
        if (device_ != os::invalid_hid)
            layer.hid_close(device_);
        if (server_ != INVALID_HANDLE_VALUE)
            CloseHandle(server_);
        if (event_ != os::no_event)
            CloseHandle(reinterpret_cast<HANDLE>(event_));
    }

    // Blocking write from the server end; asserts that every byte went out.
    void server_writes(const std::vector<std::uint8_t>& bytes)
    {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(server_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr));
        ASSERT_EQ(written, bytes.size());
    }

    os::WindowsOs layer;
    std::string name_;
    HANDLE server_ = INVALID_HANDLE_VALUE;
    os::HidHandle device_ = os::invalid_hid;
    os::Event event_ = os::no_event;
};

// The write reports all 4 bytes sent. The read is offered 65 bytes but reports the 5 that came;
// byte 5 keeps its 0xEE, so nothing is written past the count.
TEST_F(PipeTest, TransfersReportWhatTheyMoved)
{
    const std::vector<std::uint8_t> report = {0x00, 0x11, 0x22, 0x33};
    const os::Transfer sent = layer.hid_write(device_, event_, report.data(), 4, 100);
    EXPECT_EQ(sent.status, os::Transfer::done);
    EXPECT_EQ(sent.count, 4u);
    std::vector<std::uint8_t> arrived(4);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(server_, arrived.data(), 4, &got, nullptr));
    EXPECT_EQ(arrived, report);

    server_writes({0x00, 'B', 'O', 'O', 'T'});
    std::vector<std::uint8_t> answer(65, 0xEE);
    const os::Transfer received = layer.hid_read(device_, event_, answer.data(), 65, 100);
    EXPECT_EQ(received.status, os::Transfer::done);
    ASSERT_EQ(received.count, 5u);
    EXPECT_EQ(answer[1], 'B');
    EXPECT_EQ(answer[4], 'T');
    EXPECT_EQ(answer[5], 0xEE);
}

TEST_F(PipeTest, ATimedOutReadIsOverWhenItReturns)
{
    std::vector<std::uint8_t> answer(65, 0xEE);
    const DWORD started = GetTickCount();
    const os::Transfer received = layer.hid_read(device_, event_, answer.data(), 65, 100);
    const DWORD waited = GetTickCount() - started;
    EXPECT_EQ(received.status, os::Transfer::timed_out);
    // The lower bound of 80 ms, not 100, leaves room for the coarse resolution of GetTickCount.
    EXPECT_GE(waited, 80u) << "it waited for the time-out";

    // Bytes that arrive now must not land in the buffer of the read that
    // timed out; the next read takes them.
    server_writes({0x00, 0x42});
    // Gives a read that was still pending time to land the bytes in the old buffer; the unchanged
    // buffer shows the timed-out read was cancelled.
    Sleep(50);
    EXPECT_EQ(answer, std::vector<std::uint8_t>(65, 0xEE));
    const os::Transfer next = layer.hid_read(device_, event_, answer.data(), 65, 100);
    EXPECT_EQ(next.status, os::Transfer::done);
    EXPECT_EQ(next.count, 2u);
    EXPECT_EQ(answer[1], 0x42);
}

// Closing the server end breaks the pipe; the test accepts either broken-pipe error, and a write
// then fails as well.
TEST_F(PipeTest, ABrokenDeviceFailsWithItsError)
{
    CloseHandle(server_);
    server_ = INVALID_HANDLE_VALUE;
    std::vector<std::uint8_t> report(65, 0);
    EXPECT_EQ(layer.hid_read(device_, event_, report.data(), 65, 100).status, os::Transfer::failed);
    const long read_error = layer.last_error();
    EXPECT_TRUE(read_error == ERROR_BROKEN_PIPE || read_error == ERROR_PIPE_NOT_CONNECTED)
        << read_error;
    EXPECT_EQ(layer.hid_write(device_, event_, report.data(), 65, 100).status,
              os::Transfer::failed);
    EXPECT_FALSE(layer.error_text(layer.last_error()).empty());
}

// A pipe is no HID handle, so both queries report failure.
TEST_F(PipeTest, ANonHidHandleHasNoAttributes)
{
    std::uint16_t vendor = 0x1234, product = 0x5678, page = 0x9ABC, usage = 0xDEF0;
    EXPECT_FALSE(layer.hid_attributes(device_, vendor, product));
    EXPECT_FALSE(layer.hid_top_level_usage(device_, page, usage));
}

// Two zero-timeout waits both succeed, so the event starts signalled and a wait leaves it set;
// each call makes a distinct event.
TEST(WindowsEventTest, EventsStartSignalledAndStaySo)
{
    os::WindowsOs layer;
    const os::Event event = layer.create_event();
    ASSERT_NE(event, os::no_event);
    HANDLE handle = reinterpret_cast<HANDLE>(event);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0) << "a wait does not reset it";
    EXPECT_NE(layer.create_event(), event);
    CloseHandle(handle);
}

TEST(WindowsHidTest, OpeningAPathThatIsNoDeviceFails)
{
    os::WindowsOs layer;
    EXPECT_EQ(layer.hid_open("\\\\?\\hid#vid_0483&pid_5750#no-such-device"), os::invalid_hid);
    // The 0xFF byte is no valid UTF-8, so the path cannot be converted and the open fails.
    EXPECT_EQ(layer.hid_open("\\\\.\\bad\xFF"), os::invalid_hid);
}

// The vendor and product IDs that an interface path names ("...#vid_845e&pid_0001#...").
bool ids_in_path(const std::string& path, std::uint16_t& vendor, std::uint16_t& product)
{
    // Works on a lowercased copy. It finds the first "vid_", needs 17 characters from there with
    // "&pid_" at +8, and checks that the four digits at +4 and the four at +13 are hex. For
    // "vid_845e&pid_0001" this gives vendor 0x845E and product 0x0001.
    std::string lower;
    for (char c : path)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("vid_");
    if (at == std::string::npos || lower.size() < at + 17 || lower.compare(at + 8, 5, "&pid_") != 0)
        return false;
    for (std::size_t i : {at + 4, at + 5, at + 6, at + 7, at + 13, at + 14, at + 15, at + 16})
        if (!std::isxdigit(static_cast<unsigned char>(lower[i])))
            return false;
    vendor = static_cast<std::uint16_t>(std::stoul(lower.substr(at + 4, 4), nullptr, 16));
    product = static_cast<std::uint16_t>(std::stoul(lower.substr(at + 13, 4), nullptr, 16));
    return true;
}

// Wine offers its own virtual mouse and keyboard (or, in other versions, no
// device at all); none of them is the reader.
TEST(WindowsHidTest, EnumeratedDevicesShowTheIdsTheirPathsName)
{
    os::WindowsOs layer;
    // Each listed interface must open and report its IDs, and they must agree with the IDs its
    // path names, where it names any.
    for (const std::string& path : layer.hid_interfaces()) {
        const os::HidHandle device = layer.hid_open(path);
        ASSERT_NE(device, os::invalid_hid) << path;
        std::uint16_t vendor = 0, product = 0, named_vendor = 0, named_product = 0;
        std::uint16_t usage_page = 0, usage = 0;
        EXPECT_TRUE(layer.hid_attributes(device, vendor, product)) << path;
        if (ids_in_path(path, named_vendor, named_product)) {
            EXPECT_EQ(vendor, named_vendor) << path;
            EXPECT_EQ(product, named_product) << path;
        }
        // These are the IDs the link's own HID search asks for, so none of the listed devices may
        // carry them.
        EXPECT_FALSE(vendor == 0x0483 && product == 0x5750) << path;
        EXPECT_TRUE(layer.hid_top_level_usage(device, usage_page, usage)) << path;
        EXPECT_NE(usage_page, 0) << path;
        layer.hid_close(device);
    }
}

TEST(WindowsHidTest, AReadFromAQuietDeviceTimesOut)
{
    os::WindowsOs layer;
    const std::vector<std::string> paths = layer.hid_interfaces();
    // Wine versions that offer no device leave nothing to read from.
    if (paths.empty())
        GTEST_SKIP() << "this Wine offers no HID device";
    const os::HidHandle device = layer.hid_open(paths.front());
    ASSERT_NE(device, os::invalid_hid);
    const os::Event event = layer.create_event();
    std::vector<std::uint8_t> report(65, 0xEE);
    EXPECT_EQ(layer.hid_read(device, event, report.data(), 65, 100).status, os::Transfer::timed_out);
    EXPECT_EQ(report, std::vector<std::uint8_t>(65, 0xEE));
    // A second read that also times out shows the cancelled read left the handle usable.
    EXPECT_EQ(layer.hid_read(device, event, report.data(), 65, 100).status, os::Transfer::timed_out)
        << "the cancelled read left the handle usable";
    layer.hid_close(device);
    CloseHandle(reinterpret_cast<HANDLE>(event));
}

TEST(WindowsErrorTest, ErrorTextsAreTheSystemsWithoutTheLineBreak)
{
    os::WindowsOs layer;
    const std::string not_found = layer.error_text(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(not_found.empty());
    EXPECT_NE(not_found.back(), '\n');
    EXPECT_NE(not_found.back(), '\r');
    // A message with an insert ("%1 is not a valid Win32 application.") is
    // given as it stands rather than filled from arguments nobody passed.
    EXPECT_FALSE(layer.error_text(ERROR_BAD_EXE_FORMAT).empty());
    // An unknown code gives an empty text, not a placeholder.
    EXPECT_EQ(layer.error_text(0x3FFFFFFF), "");

    // last_error returns the thread's error code as SetLastError set it.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(layer.last_error(), ERROR_ACCESS_DENIED);
}

} // namespace
