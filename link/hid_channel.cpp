#include "link/hid_channel.h"

#include "link/reader_link.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Report ID byte plus at most 515 data bytes.
constexpr std::uint32_t report_buffer_size = 516;
constexpr std::uint32_t max_data_length = report_buffer_size - 1;

void close_device_list(os::Os& system)
{
    HidDevice* node = reader_link.hid_head;
    while (node) {
        HidDevice* next = node->next;
        system.hid_close(node->handle);
        delete node;
        node = next;
    }
    reader_link.hid_head = nullptr;
    reader_link.hid_tail = nullptr;
}

// A filter of 0 or below lets every value through; one above 0xFFFF none.
bool filter_passes(int filter, std::uint16_t value)
{
    return filter <= 0 || filter == value;
}

bool device_matches(os::Os& system, os::HidHandle handle, int vendor, int product,
                    int usage_page, int usage)
{
    std::uint16_t device_vendor = 0;
    std::uint16_t device_product = 0;
    if (!system.hid_attributes(handle, device_vendor, device_product))
        return false;
    if (!filter_passes(vendor, device_vendor) || !filter_passes(product, device_product))
        return false;
    std::uint16_t device_usage_page = 0;
    std::uint16_t device_usage = 0;
    if (!system.hid_top_level_usage(handle, device_usage_page, device_usage))
        return false;
    return filter_passes(usage_page, device_usage_page) && filter_passes(usage, device_usage);
}

void append_device(HidDevice* node)
{
    node->prev = reader_link.hid_tail;
    node->next = nullptr;
    if (reader_link.hid_tail)
        reader_link.hid_tail->next = node;
    else
        reader_link.hid_head = node;
    reader_link.hid_tail = node;
}

// Device 0 is the head; a number of 0 or below selects it too.
HidDevice* find_device(int device)
{
    HidDevice* node = reader_link.hid_head;
    while (node && device > 0) {
        node = node->next;
        --device;
    }
    return node;
}

// The device that a transfer addresses; null when the transfer is refused
// before it touches a lock: too long, no such device, or one not open.
HidDevice* transfer_target(int device, std::uint32_t length)
{
    if (length > max_data_length)
        return nullptr;
    HidDevice* node = find_device(device);
    return node && node->open != 0 ? node : nullptr;
}

// The data bytes that a transfer moved, its report ID byte not counted: 0
// for a time-out; -1 for a failure, which prints the error line while the
// direction's lock is still held, or for a transfer that moved nothing.
int data_bytes_moved(const os::Transfer& transfer)
{
    switch (transfer.status) {
    case os::Transfer::timed_out:
        return 0;
    case os::Transfer::failed:
        hid_print_error();
        return -1;
    case os::Transfer::done:
        break;
    }
    return transfer.count == 0 ? -1 : static_cast<int>(transfer.count - 1);
}

} // namespace

int hid_open(int max, int vendor, int product, int usage_page, int usage)
{
    os::Os& system = os::current();
    close_device_list(system);
    if (max < 1)
        return 0;

    if (reader_link.read_event == os::no_event) {
        reader_link.read_event = system.create_event();
        reader_link.write_event = system.create_event();
    }

    int count = 0;
    for (const std::string& path : system.hid_interfaces()) {
        os::HidHandle handle = system.hid_open(path);
        if (handle == os::invalid_hid)
            continue;
        if (!device_matches(system, handle, vendor, product, usage_page, usage)) {
            system.hid_close(handle);
            continue;
        }
        auto* node = new (std::nothrow) HidDevice{handle, 1, nullptr, nullptr};
        if (!node) {
            system.hid_close(handle);
            continue;
        }
        append_device(node);
        if (++count >= max)
            break;
    }
    return count;
}

int hid_send(int device, const std::uint8_t* data, std::uint32_t length, std::uint32_t timeout_ms)
{
    HidDevice* node = transfer_target(device, length);
    if (!node)
        return -1;

    std::lock_guard<std::mutex> lock(reader_link.write_lock);
    std::uint8_t report[report_buffer_size] = {}; // byte 0: report ID 0
    std::copy(data, data + length, report + 1);
    return data_bytes_moved(os::current().hid_write(node->handle, reader_link.write_event, report,
                                                    length + 1, timeout_ms));
}

int hid_recv(int device, std::uint8_t* data, std::uint32_t length, std::uint32_t timeout_ms)
{
    HidDevice* node = transfer_target(device, length);
    if (!node)
        return -1;

    std::lock_guard<std::mutex> lock(reader_link.read_lock);
    std::uint8_t report[report_buffer_size] = {};
    int moved = data_bytes_moved(os::current().hid_read(node->handle, reader_link.read_event,
                                                        report, length + 1, timeout_ms));
    if (moved <= 0)
        return moved;
    // The layer never reports more than it was given room for; the bound
    // keeps a faulty one from making us copy past the report buffer.
    moved = std::min(moved, static_cast<int>(length));
    std::copy(report + 1, report + 1 + moved, data);
    return moved;
}

void hid_print_error()
{
    os::Os& system = os::current();
    long code = system.last_error();
    std::string text = system.error_text(code);
    std::printf("err %ld: %s\n", code, text.c_str());
    std::fflush(stdout);
}
