#include "link/os/linux/linux_os.h"

#include "link/os/linux/mountinfo.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace os {

namespace {

std::string read_text(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reader file names are formed by appending to the root.
std::string as_root(const std::string& mount_point)
{
    if (!mount_point.empty() && mount_point.back() == '/')
        return mount_point;
    return mount_point + "/";
}

// Whether a device on the way from `device` up to `top` belongs to the USB
// bus: a disk behind a USB mass-storage interface has the USB device and
// interface among its ancestors in the sysfs device tree.
bool hangs_off_usb(fs::path device, const fs::path& top)
{
    for (; device != top && device.has_relative_path(); device = device.parent_path()) {
        std::error_code error;
        const fs::path subsystem = fs::read_symlink(device / "subsystem", error);
        if (!error && subsystem.filename() == "usb")
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> LinuxOs::drive_roots()
{
    std::vector<std::string> roots;
    for (const MountEntry& entry : parse_mountinfo(read_text(proc_root_ + "/self/mountinfo")))
        roots.push_back(as_root(entry.mount_point));
    return roots;
}

bool LinuxOs::is_removable(const std::string& root)
{
    // The last mount on a mount point is the one that is seen there.
    std::string device;
    for (const MountEntry& entry : parse_mountinfo(read_text(proc_root_ + "/self/mountinfo")))
        if (as_root(entry.mount_point) == root)
            device = entry.device;
    if (device.empty())
        return false;

    std::error_code error;
    const fs::path sys = fs::canonical(sys_root_, error);
    if (error)
        return false;
    fs::path disk = fs::canonical(sys / "dev" / "block" / device, error);
    if (error)
        return false;
    if (fs::exists(disk / "partition", error))
        disk = disk.parent_path();
    if (read_text(disk / "removable").substr(0, 1) == "1")
        return true;
    return hangs_off_usb(disk, sys);
}

} // namespace os
