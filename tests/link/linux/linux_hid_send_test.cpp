#include "link/hid_channel.h"
#include "link/os/linux/linux_os.h"
#include "link/reader_link.h"
#include "tests/support/bytes.h"
#include "tests/support/link_state.h"
#include "tests/support/process_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::uint32_t report_length = 64;
constexpr std::uint32_t timeout_ms = 100;
// Far above the sends' time-out, far below the 5 s for which usbhid holds a
// hidraw write that the device does not take.
constexpr int prompt_ms = 2000;
// How long the test waits for something that must happen.
constexpr int patience_ms = 10000;

// What the device receives for a report of `data`: report ID 0 ahead.
Bytes as_received(const Bytes& data)
{
    Bytes report(data.size() + 1, 0);
    std::copy(data.begin(), data.end(), report.begin() + 1);
    return report;
}

// Whether the other end of `fd` closes within `within_ms`, whatever is still
// there to be read.
bool hangs_up(int fd, int within_ms)
{
    pollfd entry{fd, 0, 0};
    return poll(&entry, 1, within_ms) == 1 && (entry.revents & POLLHUP) != 0;
}

// `fd` moved to descriptor `number`, which must be free: what open() gives
// when that is the lowest free number, as it often is after a close.
int moved_to(int fd, int number)
{
    if (fd == number)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, number);
    close(fd);
    return moved;
}

// The report waiting at `fd`; empty when none waits.
Bytes waiting_report(int fd)
{
    Bytes report(600);
    const ssize_t got = recv(fd, report.data(), report.size(), MSG_DONTWAIT);
    report.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return report;
}

enum class Node {
    non_blocking, // as hid_open opens hidraw: a write the node cannot take answers EAGAIN
    blocking,     // the write waits in the kernel, as usbhid's does
};

// The link's device 0 is one end of a socket pair that keeps report
// boundaries; the test holds the other end as the device.
class LinuxHidSendTest : public ::testing::Test {
protected:
    void SetUp() override { reset_reader_link(); }
    void TearDown() override { unplug(); }

    void attach(int fd)
    {
        reader_link.hid_head = reader_link.hid_tail = new HidDevice{fd, 1, nullptr, nullptr};
    }

    // A device that reads nothing until the test has it read: the link's end
    // is filled with as many reports as the socket holds.
    void plug_stalled(Node node)
    {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        device = ends[1];
        if (node == Node::non_blocking) {
            ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
        } else {
            // usbhid gives up after 5 s; so does this end, should a send wait that long.
            const timeval usb_time_out{5, 0};
            ASSERT_EQ(setsockopt(ends[0], SOL_SOCKET, SO_SNDTIMEO, &usb_time_out,
                                 sizeof usb_time_out),
                      0);
        }
        attach(ends[0]);
        fillers = 0;
        while (send(ends[0], filler.data(), filler.size(), MSG_DONTWAIT) ==
               static_cast<ssize_t>(filler.size()))
            ++fillers;
        ASSERT_EQ(errno, EAGAIN);
    }

    // Closes the link's end, then lets the device read until the link's last
    // descriptor is gone: a write still under way then never meets a closed
    // device end, which would raise SIGPIPE.
    void unplug()
    {
        hid_open(0, 0, 0, 0, 0);
        if (device < 0)
            return;
        Bytes ignored(600);
        while (!hangs_up(device, 0) && readable())
            recv(device, ignored.data(), ignored.size(), 0);
        close(device);
        device = -1;
    }

    bool readable()
    {
        pollfd entry{device, POLLIN, 0};
        return poll(&entry, 1, patience_ms) == 1;
    }

    // The next report that the device reads; empty, and a failure, when none comes.
    Bytes device_reads()
    {
        Bytes report(600);
        const ssize_t got = readable() ? recv(device, report.data(), report.size(), 0) : -1;
        if (got <= 0) {
            ADD_FAILURE() << "the device got no report";
            return {};
        }
        report.resize(static_cast<std::size_t>(got));
        return report;
    }

    void device_reads_fillers()
    {
        for (int i = 0; i < fillers; ++i)
            ASSERT_EQ(device_reads(), filler) << "filler " << i;
    }

    // Whether the device, once it has read all there was, finds the link's end closed.
    bool device_sees_close()
    {
        char byte;
        return readable() && recv(device, &byte, 1, 0) == 0;
    }

    os::LinuxOs system;
    os::ScopedOs scoped{system};
    int device = -1;
    const Bytes filler = Bytes(65, 0xFF);
    int fillers = 0;
};

TEST_F(LinuxHidSendTest, SendToStalledDeviceTimesOutQuietlyAndItsReportStillArrives)
{
    for (Node node : {Node::non_blocking, Node::blocking}) {
        SCOPED_TRACE(node == Node::blocking ? "blocking node" : "non-blocking node");
        ASSERT_NO_FATAL_FAILURE(plug_stalled(node));
        const Bytes first = counting_bytes(report_length, 0x10);
        const Bytes second = counting_bytes(report_length, 0x20);
        const Bytes third = counting_bytes(report_length, 0x30);

        testing::internal::CaptureStdout();
        for (const Bytes* data : {&first, &second}) {
            const auto start = steady_clock::now();
            EXPECT_EQ(hid_send(0, data->data(), report_length, timeout_ms), 0);
            EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), prompt_ms);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

        // The third send waits for the first report to go, then goes as
        // usual; the second report, which found the first still waiting, was
        // never handed over.
        device_reads_fillers();
        EXPECT_EQ(hid_send(0, third.data(), report_length, patience_ms), 64);
        EXPECT_EQ(device_reads(), as_received(first));
        EXPECT_EQ(device_reads(), as_received(third));
        unplug();
    }
}

TEST_F(LinuxHidSendTest, CloseDoesNotWaitForAWriteInTheKernelNorCutItShortNorCloseItsNumberLater)
{
    const std::size_t threads = settled_thread_count();
    plug_stalled(Node::blocking);
    const int number = static_cast<int>(reader_link.hid_head->handle);
    const Bytes data = counting_bytes(report_length, 0x40);
    EXPECT_EQ(hid_send(0, data.data(), report_length, timeout_ms), 0);

    auto closing = std::async(std::launch::async, [] { hid_open(0, 0, 0, 0, 0); });
    EXPECT_EQ(closing.wait_for(milliseconds(prompt_ms)), std::future_status::ready)
        << "the close waited for the device";
    EXPECT_FALSE(hangs_up(device, 0)) << "the descriptor closed under the write";
    const int file = moved_to(open("/dev/null", O_RDONLY | O_CLOEXEC), number);
    ASSERT_EQ(file, number);

    device_reads_fillers();
    EXPECT_EQ(device_reads(), as_received(data));
    EXPECT_TRUE(device_sees_close()) << "the write's descriptor stays open";
    EXPECT_TRUE(threads_come_down_to(threads, patience_ms)) << "the writer thread still runs";
    EXPECT_NE(fcntl(file, F_GETFD), -1) << "the writer closed the number that the file got";
    close(file);
}

TEST_F(LinuxHidSendTest, SendThatWaitsForAnEarlierReportStillReturnsByItsOwnTimeOut)
{
    // A non-blocking node takes one report for each one that the device
    // reads; a write held in a socket wakes only once most of its room is free.
    ASSERT_NO_FATAL_FAILURE(plug_stalled(Node::non_blocking));
    const Bytes first = counting_bytes(report_length, 0x10);
    const Bytes second = counting_bytes(report_length, 0x20);
    EXPECT_EQ(hid_send(0, first.data(), report_length, timeout_ms), 0);

    // Part-way through the second send, the device reads one report: the
    // first takes its place, the second is handed over and waits in its turn.
    auto reading = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(milliseconds(1500));
        return device_reads();
    });
    const auto start = steady_clock::now();
    EXPECT_EQ(hid_send(0, second.data(), report_length, 2000), 0);
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 3000)
        << "the wait for the send's own report began a time-out of its own";

    EXPECT_EQ(reading.get(), filler);
    for (int i = 1; i < fillers; ++i)
        ASSERT_EQ(device_reads(), filler) << "filler " << i;
    EXPECT_EQ(device_reads(), as_received(first));
    EXPECT_EQ(device_reads(), as_received(second)) << "the second report was never handed over";
}

TEST_F(LinuxHidSendTest, CloseDropsAReportThatANonBlockingNodeHasNotTaken)
{
    plug_stalled(Node::non_blocking);
    const Bytes data = counting_bytes(report_length, 0x40);
    EXPECT_EQ(hid_send(0, data.data(), report_length, timeout_ms), 0);

    hid_open(0, 0, 0, 0, 0);
    EXPECT_TRUE(hangs_up(device, patience_ms)) << "the writer still waits for the device";
    device_reads_fillers();
    EXPECT_TRUE(device_sees_close());
}

TEST_F(LinuxHidSendTest, FailedWritePrintsTheErrorItMet)
{
    // A file sealed against writing: its descriptor opens for writing, and
    // every write fails with EPERM.
    const int sealed = memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(sealed, 0);
    ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
    attach(sealed);

    const Bytes data = counting_bytes(report_length, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hid_send(0, data.data(), report_length, timeout_ms), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "err " + std::to_string(EPERM) + ": " + std::strerror(EPERM) + "\n");
}

// The link's end of a socket pair stands for a hidraw node, the other end
// for the device; a send on one thread races the device's close on another.
TEST(LinuxHidSendRaceTest, SendRacingACloseLeavesNoWriterForTheNextDeviceOnItsNumber)
{
    os::LinuxOs system;
    const auto send = [&system](int link, const Bytes& report) {
        return system.hid_write(link, system.create_event(), report.data(),
                                static_cast<std::uint32_t>(report.size()), patience_ms);
    };
    const Bytes old_report = counting_bytes(report_length + 1, 0x10);
    const Bytes new_report = counting_bytes(report_length + 1, 0x80);
    const std::size_t threads = settled_thread_count();
    const std::size_t descriptors = descriptor_count();
    for (int round = 0; round < 3000 && !HasFailure(); ++round) {
        int old_ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, old_ends), 0);
        const int number = old_ends[0];
        std::atomic<bool> sending{false};
        std::thread sender([&] {
            sending = true;
            send(number, old_report);
        });
        while (!sending) {
        }
        system.hid_close(number);
        sender.join();

        // The next device gets the closed number, as open() would give it.
        int new_ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, new_ends), 0);
        if (new_ends[1] == number)
            std::swap(new_ends[0], new_ends[1]);
        new_ends[0] = moved_to(new_ends[0], number);
        ASSERT_EQ(new_ends[0], number) << "round " << round << ": the closed number is still open";
        EXPECT_EQ(send(number, new_report).status, os::Transfer::done) << "round " << round;
        EXPECT_EQ(waiting_report(new_ends[1]), new_report)
            << "round " << round << ": the report went to the closed device";
        system.hid_close(number);
        close(new_ends[1]);
        close(old_ends[1]);
    }
    EXPECT_TRUE(threads_come_down_to(threads, patience_ms)) << "a writer thread was left";
    EXPECT_EQ(descriptor_count(), descriptors) << "a descriptor was left";
}

} // namespace
