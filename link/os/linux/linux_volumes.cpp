#include "link/os/linux/linux_os.h"

#include "link/os/linux/mountinfo.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>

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

std::vector<MountEntry> read_mount_table(const std::string& proc_root)
{
    return parse_mountinfo(read_text(proc_root + "/self/mountinfo"));
}

// The device seen at each root: the last mount on a mount point hides the
// earlier ones.
std::unordered_map<std::string, std::string> devices_by_root(const std::vector<MountEntry>& mounts)
{
    std::unordered_map<std::string, std::string> devices;
    for (const MountEntry& entry : mounts)
        devices[as_root(entry.mount_point)] = entry.device;
    return devices;
}

// The device at `root` in the mount table as it is now; empty when none.
std::string device_mounted_now(const std::string& proc_root, const std::string& root)
{
    const auto devices = devices_by_root(read_mount_table(proc_root));
    const auto found = devices.find(root);
    return found == devices.end() ? std::string() : found->second;
}

} // namespace

std::vector<std::string> LinuxOs::drive_roots()
{
    const std::vector<MountEntry> mounts = read_mount_table(proc_root_);
    listed_devices_ = devices_by_root(mounts);
    std::vector<std::string> roots;
    for (const MountEntry& entry : mounts)
        roots.push_back(as_root(entry.mount_point));
    return roots;
}

bool LinuxOs::is_removable(const std::string& root)
{
    // The search asks about each root of the list it was just given, so the
    // table read for that list answers: one read per search, however many
    // mounts. A root from elsewhere is looked up in the table as it is now.
    const auto listed = listed_devices_.find(root);
    const std::string device =
        listed != listed_devices_.end() ? listed->second : device_mounted_now(proc_root_, root);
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
