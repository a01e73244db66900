// The reader's files changing under the Linux file layer between its look at
// a name and its open. open(2) is interposed for this whole executable: it
// passes every call through, except the one open that a test lies in wait for.
#include "link/os/os.h"
#include "tests/support/bytes.h"
#include "tests/support/file_opens.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// The open around which something else changes the name.
enum class Moment {
    after_the_look,    // the name has just been looked at (O_PATH)
    before_the_create, // the name is about to be created (O_CREAT | O_EXCL)
};

struct Ambush {
    std::string path;
    Moment moment;
    std::function<void()> act;
};

// A watchdog thread opens files too, so the armed ambush is shared.
std::mutex ambush_lock;
std::optional<Ambush> armed_ambush;

bool is_the_moment(Moment moment, int flags)
{
    if (moment == Moment::after_the_look)
        return (flags & O_PATH) != 0;
    return (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
}

// The ambush set for this open, disarmed: it springs once.
std::optional<Ambush> spring_ambush(const char* path, int flags)
{
    std::lock_guard<std::mutex> lock(ambush_lock);
    if (!armed_ambush || armed_ambush->path != path || !is_the_moment(armed_ambush->moment, flags))
        return std::nullopt;
    std::optional<Ambush> ambush = std::move(armed_ambush);
    armed_ambush.reset();
    return ambush;
}

// Lies in wait for one open of `path` while it lives.
class ScopedAmbush {
public:
    ScopedAmbush(const std::string& path, Moment moment, std::function<void()> act)
    {
        std::lock_guard<std::mutex> lock(ambush_lock);
        armed_ambush = Ambush{path, moment, std::move(act)};
    }
    ~ScopedAmbush()
    {
        std::lock_guard<std::mutex> lock(ambush_lock);
        armed_ambush.reset();
    }
    ScopedAmbush(const ScopedAmbush&) = delete;
    ScopedAmbush& operator=(const ScopedAmbush&) = delete;

    // Whether the open came: without it, the test raced nothing.
    bool sprung() const
    {
        std::lock_guard<std::mutex> lock(ambush_lock);
        return !armed_ambush;
    }
};

// A read that opens a named pipe waits for a writer that never comes. After
// a few seconds this opens the pipe's writing end, again and again, so that
// such a read is let go and its test fails instead of hanging the run.
class PipeWatchdog {
public:
    explicit PipeWatchdog(const std::string& pipe) : thread_([this, pipe] { watch(pipe); }) {}
    ~PipeWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    bool had_to_step_in()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stepped_in_;
    }

private:
    void watch(const std::string& pipe)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto done = [this] { return done_; };
        if (wake_.wait_for(lock, std::chrono::seconds(3), done))
            return;
        stepped_in_ = true;
        // Only a reader that is there lets the writing end open: each one
        // that comes is let go in turn.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(50), done)) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool stepped_in_ = false;
    std::thread thread_; // last: it starts once the rest is there
};

} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, mode_t);
        va_end(rest);
    }
    std::optional<Ambush> ambush = spring_ambush(path, flags);
    if (ambush && ambush->moment == Moment::before_the_create)
        ambush->act();
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    if (ambush && ambush->moment == Moment::after_the_look) {
        const int error = errno;
        ambush->act();
        errno = error;
    }
    return fd;
}

TEST(LinuxFileRacesTest, AReadOpensTheFileItLookedAtNotWhatItsNameBecame)
{
    TempDir drive;
    const std::string window = drive.path("Q-WINDOW.DMP");
    const std::string pipe = drive.path("pipe");
    const Bytes window_bytes = random_bytes(2048, 8);
    write_whole(window, window_bytes);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    FileOpens pipe_opens(pipe);
    PipeWatchdog watchdog(window);
    ScopedAmbush swap(window, Moment::after_the_look,
                      [&] { EXPECT_EQ(std::rename(pipe.c_str(), window.c_str()), 0); });

    Bytes answer(1024, 0xEE);
    const std::int64_t got = os::platform().read_file_uncached(window, 512, answer.data(), 1024);

    EXPECT_TRUE(swap.sprung());
    EXPECT_FALSE(watchdog.had_to_step_in()) << "the read waited on the pipe";
    EXPECT_EQ(pipe_opens.count(), 0);
    // The file that was looked at, though the name no longer leads to it.
    ASSERT_EQ(got, 1024);
    EXPECT_EQ(answer, Bytes(window_bytes.begin() + 512, window_bytes.begin() + 1536));
}

TEST(LinuxFileRacesTest, ACommandFileThatAppearsJustBeforeTheCreateIsEmptiedAndWritten)
{
    TempDir drive;
    const std::string command = drive.path("CMD1.CMD");
    const Bytes sector = random_bytes(512, 9);
    ScopedAmbush appear(command, Moment::before_the_create,
                        [&] { write_whole(command, Bytes(1000, 0x11)); });

    EXPECT_EQ(os::platform().write_file(command, sector.data(), 512), 512);

    EXPECT_TRUE(appear.sprung());
    EXPECT_EQ(read_whole(command), sector);
}
