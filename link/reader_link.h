#pragma once
// The link's process-wide state: where the reader is, which command file
// comes next, what the reader calls itself, which firmware it runs, and which
// HID devices are open. Only the worker thread touches it, one job at a time.

#include "link/os/os.h"

#include <cstdint>
#include <mutex>
#include <string>

// One open HID device interface, a node of the device list.
struct HidDevice {
    os::HidHandle handle;
    // Non-zero while the device may take transfers; a transfer to a node
    // without it is refused.
    std::int32_t open;
    HidDevice* prev;
    HidDevice* next;
};

struct ReaderLink {
    // Number of the command file the next command goes to (CMD0 to CMD3);
    // never reset, so commands rotate across jobs and searches.
    std::uint8_t cmd_counter = 0;
    // Firmware date as yyyymmdd, stored unchanged in 32 bits.
    std::uint32_t fw_date = 0;
    // The reader's name; at most 61 characters and the terminator are written.
    wchar_t name[64] = {};
    // Root of the reader's drive; every reader file name begins with it. On
    // Linux a mount-point path ending in '/', on Windows "X:\".
    std::string root;
    std::uint8_t id[8] = {};
    HidDevice* hid_head = nullptr;
    HidDevice* hid_tail = nullptr;
    os::Event read_event = os::no_event;
    os::Event write_event = os::no_event;
    std::mutex read_lock;
    std::mutex write_lock;
    // Firmware version number; never reset.
    std::int32_t fw_version = 0;
};

extern ReaderLink reader_link;
