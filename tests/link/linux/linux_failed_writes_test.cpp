// Writes that fail under the real Linux layer: the image save and a command
// file meet a medium that fills, a write error and a sync that fails, and
// answer what the medium really took. write(2) and fsync(2) are stood in for
// here; the medium that fills is the kernel's own (a file size limit), so it
// needs no root.
#include "link/drive_channel.h"
#include "link/reader_link.h"
#include "tests/support/bytes.h"
#include "tests/support/link_state.h"
#include "tests/support/temp_dir.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// While set, the next write fails with this error, having stored nothing.
int next_write_error = 0;
// While set, every fsync fails with this error.
int sync_error = 0;

// A write that failed is not tried again, but for one cut by a signal. One
// that was would never return on a full medium: past this many failed writes
// in a row the stand-in ends the test process instead of spinning.
constexpr int failed_writes_limit = 100;
int failed_writes_in_a_row = 0;

} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    ssize_t n = -1;
    if (next_write_error != 0) {
        errno = next_write_error;
        next_write_error = 0;
    } else {
        n = static_cast<ssize_t>(::syscall(SYS_write, fd, data, size));
    }
    if (n >= 0) {
        failed_writes_in_a_row = 0;
    } else if (++failed_writes_in_a_row == failed_writes_limit) {
        std::fprintf(stderr, "a failed write was tried %d times over: it would never return\n",
                     failed_writes_limit);
        std::abort();
    }
    return n;
}

extern "C" int fsync(int fd)
{
    if (sync_error != 0) {
        errno = sync_error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

// A medium that is full after the first `bytes` of a file, for any user: the
// kernel cuts a write at the file size limit as a full medium cuts it, and
// then refuses the next one (EFBIG). Its signal is ignored, so that the write
// reports the limit instead of ending the process.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limit{bytes, previous_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// What a write that meets a fault answers.
enum class Outcome {
    half,    // the medium took the first half: that smaller count
    failure, // what the call answers for a failure
    whole,   // every byte, on the medium
};

struct Fault {
    const char* name;
    Outcome outcome;
    bool medium_fills; // half-way through the file
    int write_error;   // of the first write
    int sync_error;
};

const Fault faults[] = {
    {"a medium that fills", Outcome::half, true, 0, 0},
    {"a write error", Outcome::failure, false, EIO, 0},
    {"a sync that fails", Outcome::failure, false, 0, EIO},
    // Not a failure: the write is tried again.
    {"a write cut by a signal", Outcome::whole, false, EINTR, 0},
};

// Runs `write`, which writes a file of `length` bytes, with `fault` in force.
template <typename Write>
std::int64_t with_fault(const Fault& fault, std::uint32_t length, Write write)
{
    std::optional<ScopedFileSizeLimit> full;
    if (fault.medium_fills)
        full.emplace(length / 2);
    next_write_error = fault.write_error;
    sync_error = fault.sync_error;
    const std::int64_t result = write();
    next_write_error = 0;
    sync_error = 0;
    return result;
}

std::int64_t expected_answer(const Fault& fault, std::uint32_t length, std::int64_t failure)
{
    switch (fault.outcome) {
    case Outcome::half:
        return length / 2;
    case Outcome::failure:
        return failure;
    case Outcome::whole:
        break;
    }
    return length;
}

} // namespace

TEST(LinuxFailedWritesTest, AFailedSaveAnswersWhatTheMediumTookAndLeavesTheOldFile)
{
    const Bytes old_file = random_bytes(300, 1);
    const Bytes image = random_bytes(0x20010, 2);
    const std::uint32_t length = static_cast<std::uint32_t>(image.size());
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TempDir dir;
        const std::string target = dir.path("game.nes");
        write_whole(target, old_file);

        const std::int64_t saved =
            with_fault(fault, length, [&] { return write_whole_file(target, image.data(), length); });

        EXPECT_EQ(saved, expected_answer(fault, length, -1));
        EXPECT_EQ(read_whole(target), fault.outcome == Outcome::whole ? image : old_file);
        EXPECT_EQ(names_in(dir.root()), std::vector<std::string>{"game.nes"});
    }
}

TEST(LinuxFailedWritesTest, ACommandFileCountsOnlyTheBytesOnTheMedium)
{
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TempDir dir;
        reset_reader_link();
        reader_link.root = dir.root();
        Bytes sector(512, 0);
        const std::uint32_t length = static_cast<std::uint32_t>(sector.size());

        const std::int64_t sent =
            with_fault(fault, length, [&] { return drive_send_command(sector.data(), length); });

        EXPECT_EQ(sent, expected_answer(fault, length, 0));
        if (fault.outcome == Outcome::whole) {
            EXPECT_EQ(read_whole(dir.path("CMD0.CMD")), sector);
        }
    }
}
