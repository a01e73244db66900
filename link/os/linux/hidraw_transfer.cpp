#include "link/os/linux/hidraw_transfer.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace {

enum class Wait { ready, timed_out, failed };

// Waits until a report can be read from `fd`, across interruptions by
// signals. On failure errno is as poll() left it.
Wait wait_readable(int fd, std::uint32_t timeout_ms)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        const int wait_ms = left.count() <= 0 ? 0 : left.count() > INT_MAX ? INT_MAX
                                                                           : static_cast<int>(left.count());
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, wait_ms);
        if (ready > 0)
            return Wait::ready; // also on an error condition: the I/O call reports it
        if (ready == 0)
            return Wait::timed_out;
        if (errno != EINTR)
            return Wait::failed;
    }
}

os::Transfer outcome(ssize_t moved)
{
    if (moved >= 0)
        return {os::Transfer::done, static_cast<std::uint32_t>(moved)};
    // The non-blocking node had nothing to give after all.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return {os::Transfer::timed_out, 0};
    return {os::Transfer::failed, 0};
}

} // namespace

os::Transfer hidraw_read(int fd, std::uint8_t* report, std::uint32_t length,
                         std::uint32_t timeout_ms, bool numbered_reports)
{
    if (length == 0)
        return {os::Transfer::done, 0};
    switch (wait_readable(fd, timeout_ms)) {
    case Wait::timed_out:
        return {os::Transfer::timed_out, 0};
    case Wait::failed:
        return {os::Transfer::failed, 0};
    case Wait::ready:
        break;
    }
    if (numbered_reports)
        return outcome(read(fd, report, length));

    os::Transfer transfer = outcome(read(fd, report + 1, length - 1));
    if (transfer.status == os::Transfer::done && transfer.count > 0) {
        report[0] = 0;
        transfer.count += 1;
    }
    return transfer;
}
