#pragma once
// Writes the reports of one open hidraw node on a thread of the node's own.
// The kernel may hold a hidraw write for its own USB time-out (5 s on usbhid),
// whether the node is non-blocking or not; with the write on this thread a
// caller waits no longer than its time-out, and a report it handed over is
// still written when the device takes it.

#include "link/os/os.h"

#include <cstdint>
#include <memory>
#include <thread>

namespace os {

class HidrawWriter {
public:
    // A writer for `fd`, writing through a duplicate of it: the caller may
    // close `fd` while a write is under way, and a reused number never gets a
    // late write. Null, with errno set, when the duplicate or the thread
    // cannot be had.
    static std::unique_ptr<HidrawWriter> start(int fd);

    // Stops the thread without waiting for the device: a write under way in
    // the kernel ends there, a report that a non-blocking node has not taken
    // yet is dropped. The duplicate is closed once the last write is over.
    ~HidrawWriter();
    HidrawWriter(const HidrawWriter&) = delete;
    HidrawWriter& operator=(const HidrawWriter&) = delete;

    // Writes `length` bytes of `report` (report ID first) as one report,
    // waiting at most `timeout_ms` in all: first for the write of an earlier
    // report to be over, then for this one. One report at a time waits to be
    // written, so at a time-out this report was either never handed over (an
    // earlier one was still waiting) or it is written when the device takes
    // it. Nothing reads `report` after the call. A failed write leaves its
    // error code in errno.
    Transfer write(const std::uint8_t* report, std::uint32_t length, std::uint32_t timeout_ms);

private:
    struct Shared;
    // Takes `duplicate` over; throws std::system_error when the thread
    // cannot be started, the duplicate then closed.
    explicit HidrawWriter(int duplicate);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace os
