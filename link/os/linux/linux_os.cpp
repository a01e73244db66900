#include "link/os/linux/linux_os.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace os {

LinuxOs::LinuxOs(std::string proc_root, std::string sys_root)
    : proc_root_(std::move(proc_root)), sys_root_(std::move(sys_root))
{
}

Os& platform()
{
    static LinuxOs instance;
    return instance;
}

long LinuxOs::last_error()
{
    return errno;
}

std::string LinuxOs::error_text(long code)
{
    return std::strerror(static_cast<int>(code));
}

// Placeholders until the file, volume and HID primitives land.
std::int64_t LinuxOs::write_file(const std::string&, const std::uint8_t*, std::uint32_t, CreateMode) { return -1; }
std::int64_t LinuxOs::read_file_uncached(const std::string&, std::uint64_t, std::uint8_t*, std::uint32_t) { return -1; }
bool LinuxOs::rename_replacing(const std::string&, const std::string&) { return false; }
void LinuxOs::remove_file(const std::string&) {}
std::vector<std::string> LinuxOs::drive_roots() { return {}; }
bool LinuxOs::is_removable(const std::string&) { return false; }
std::vector<std::string> LinuxOs::hid_interfaces() { return {}; }
HidHandle LinuxOs::hid_open(const std::string&) { return invalid_hid; }
bool LinuxOs::hid_attributes(HidHandle, std::uint16_t&, std::uint16_t&) { return false; }
bool LinuxOs::hid_top_level_usage(HidHandle, std::uint16_t&, std::uint16_t&) { return false; }
Event LinuxOs::create_event() { return no_event; }
Transfer LinuxOs::hid_write(HidHandle, Event, const std::uint8_t*, std::uint32_t, std::uint32_t) { return {Transfer::failed, 0}; }
Transfer LinuxOs::hid_read(HidHandle, Event, std::uint8_t*, std::uint32_t, std::uint32_t) { return {Transfer::failed, 0}; }
void LinuxOs::hid_close(HidHandle) {}

} // namespace os
