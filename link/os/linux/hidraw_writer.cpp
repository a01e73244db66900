#include "link/os/linux/hidraw_writer.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace os {

namespace {

// How long the thread waits before it offers a report again to a
// non-blocking node that could not take it. A timed wait rather than
// poll(POLLOUT): kernels differ in whether hidraw reports write readiness at
// all, and one that always reports it would have the thread spin.
constexpr std::chrono::milliseconds retry_interval{10};

} // namespace

// What the caller and the thread share. It lives as long as either of them,
// so a thread that outlives its HidrawWriter still has all that it uses.
struct HidrawWriter::Shared {
    explicit Shared(int duplicate) : fd(duplicate) {}
    ~Shared() { ::close(fd); }

    void run();
    void write_when_taken(std::unique_lock<std::mutex>& guard);

    enum Stage {
        idle,        // no report waits: the next may be handed over
        handed_over, // the thread writes `report`
        written,     // `outcome` waits for the caller who handed the report over
    };

    const int fd;
    std::mutex lock;
    std::condition_variable changed;
    Stage stage = idle;
    bool caller_gone = false; // the caller of the report handed over timed out
    bool stopping = false;
    std::vector<std::uint8_t> report;
    Transfer outcome{Transfer::done, 0};
    int error = 0; // errno of a failed write
};

void HidrawWriter::Shared::run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return stage == handed_over || stopping; });
        if (stage != handed_over)
            return;
        write_when_taken(guard);
        stage = caller_gone ? idle : written;
        changed.notify_all();
    }
}

// Offers the report until the node takes it, the write fails or the writer
// stops. Called and returns with `guard` held; the write runs without it, so
// `report` is only read here: callers change it only while the stage is idle.
void HidrawWriter::Shared::write_when_taken(std::unique_lock<std::mutex>& guard)
{
    for (;;) {
        guard.unlock();
        const ssize_t moved = ::write(fd, report.data(), report.size());
        const int write_error = errno;
        guard.lock();
        if (moved >= 0) {
            outcome = {Transfer::done, static_cast<std::uint32_t>(moved)};
            return;
        }
        if (write_error == EINTR)
            continue;
        const bool not_taken = write_error == EAGAIN || write_error == EWOULDBLOCK;
        if (!not_taken || changed.wait_for(guard, retry_interval, [this] { return stopping; })) {
            outcome = {Transfer::failed, 0};
            error = write_error;
            return;
        }
    }
}

HidrawWriter::HidrawWriter(int duplicate)
    : shared_(std::make_shared<Shared>(duplicate)), thread_([shared = shared_] { shared->run(); })
{
}

std::unique_ptr<HidrawWriter> HidrawWriter::start(int fd)
{
    const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return nullptr;
    try {
        return std::unique_ptr<HidrawWriter>(new HidrawWriter(duplicate));
    } catch (const std::system_error& failure) {
        errno = failure.code().value();
        return nullptr;
    }
}

HidrawWriter::~HidrawWriter()
{
    bool writing;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->stopping = true;
        writing = shared_->stage == Shared::handed_over;
    }
    shared_->changed.notify_all();
    // Joining a thread whose write is under way would hold the caller up for
    // as long as the kernel holds the write; the thread owns what it uses.
    if (writing)
        thread_.detach();
    else
        thread_.join();
}

Transfer HidrawWriter::write(const std::uint8_t* report, std::uint32_t length,
                             std::uint32_t timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Shared& shared = *shared_;
    Transfer outcome{Transfer::timed_out, 0};
    int error = 0;
    {
        std::unique_lock<std::mutex> guard(shared.lock);
        if (!shared.changed.wait_until(guard, deadline,
                                       [&] { return shared.stage == Shared::idle; }))
            return outcome;
        shared.report.assign(report, report + length);
        shared.stage = Shared::handed_over;
        shared.caller_gone = false;
        shared.changed.notify_all();
        if (!shared.changed.wait_until(guard, deadline,
                                       [&] { return shared.stage == Shared::written; })) {
            shared.caller_gone = true;
            return outcome;
        }
        shared.stage = Shared::idle;
        shared.changed.notify_all(); // for a send that waits for its turn
        outcome = shared.outcome;
        error = shared.error;
    }
    if (outcome.status == Transfer::failed)
        errno = error;
    return outcome;
}

} // namespace os
