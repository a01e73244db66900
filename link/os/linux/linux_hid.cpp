#include "link/os/linux/linux_os.h"

namespace os {

// Placeholders until the HID primitives land.
std::vector<std::string> LinuxOs::hid_interfaces() { return {}; }
HidHandle LinuxOs::hid_open(const std::string&) { return invalid_hid; }
bool LinuxOs::hid_attributes(HidHandle, std::uint16_t&, std::uint16_t&) { return false; }
bool LinuxOs::hid_top_level_usage(HidHandle, std::uint16_t&, std::uint16_t&) { return false; }
Event LinuxOs::create_event() { return no_event; }
Transfer LinuxOs::hid_write(HidHandle, Event, const std::uint8_t*, std::uint32_t, std::uint32_t) { return {Transfer::failed, 0}; }
Transfer LinuxOs::hid_read(HidHandle, Event, std::uint8_t*, std::uint32_t, std::uint32_t) { return {Transfer::failed, 0}; }
void LinuxOs::hid_close(HidHandle) {}

} // namespace os
