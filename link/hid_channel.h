#pragma once
// Single HID reports to and from the devices of the link's device list.
// Transfers return the data bytes moved (report ID not counted), 0 on a
// time-out and -1 on failure.

#include <cstdint>

// Closes the old device list and opens up to `max` present HID interfaces that
// match; a filter of 0 or below matches every value. Result: devices now open.
int hid_open(int max, int vendor, int product, int usage_page, int usage);

int hid_send(int device, const std::uint8_t* data, std::uint32_t length, std::uint32_t timeout_ms);
int hid_recv(int device, std::uint8_t* data, std::uint32_t length, std::uint32_t timeout_ms);

// Prints the calling thread's last error to standard output as one line,
// "err <code>: <system text>".
void hid_print_error();
