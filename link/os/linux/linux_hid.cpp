#include "link/os/linux/linux_os.h"

#include "link/os/linux/hidraw_transfer.h"
#include "link/os/linux/hidraw_writer.h"
#include "link/os/linux/report_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <linux/hidraw.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace os {

namespace {

// N of a "hidrawN" name; -1 for any other name.
long hidraw_number(const std::string& name)
{
    const std::string prefix = "hidraw";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(),
                                          [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stol(digits);
}

bool read_report_descriptor(int fd, std::vector<std::uint8_t>& descriptor)
{
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0)
        return false;
    hidraw_report_descriptor raw{};
    raw.size = static_cast<std::uint32_t>(std::clamp(size, 0, HID_MAX_DESCRIPTOR_SIZE));
    if (ioctl(fd, HIDIOCGRDESC, &raw) < 0)
        return false;
    descriptor.assign(raw.value, raw.value + raw.size);
    return true;
}

bool summarize_device(int fd, ReportDescriptorSummary& summary)
{
    std::vector<std::uint8_t> descriptor;
    if (!read_report_descriptor(fd, descriptor))
        return false;
    summary = summarize_report_descriptor(descriptor.data(), descriptor.size());
    return true;
}

} // namespace

std::vector<std::string> LinuxOs::hid_interfaces()
{
    std::vector<std::pair<long, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sys_root_ + "/class/hidraw", error)) {
        const std::string name = entry.path().filename().string();
        const long number = hidraw_number(name);
        if (number >= 0)
            found.emplace_back(number, "/dev/" + name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

HidHandle LinuxOs::hid_open(const std::string& path)
{
    // Non-blocking, so that a read that poll() called ready can never hang.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    return fd < 0 ? invalid_hid : fd;
}

bool LinuxOs::hid_attributes(HidHandle device, std::uint16_t& vendor, std::uint16_t& product)
{
    hidraw_devinfo info{};
    if (ioctl(static_cast<int>(device), HIDIOCGRAWINFO, &info) < 0)
        return false;
    vendor = static_cast<std::uint16_t>(info.vendor);
    product = static_cast<std::uint16_t>(info.product);
    return true;
}

bool LinuxOs::hid_top_level_usage(HidHandle device, std::uint16_t& usage_page, std::uint16_t& usage)
{
    ReportDescriptorSummary summary;
    if (!summarize_device(static_cast<int>(device), summary) || !summary.has_collection)
        return false;
    usage_page = summary.usage_page;
    usage = summary.usage;
    return true;
}

// poll() waits on the device itself, so a transfer needs no event object;
// the token only tells the link that its events exist.
Event LinuxOs::create_event()
{
    return 1;
}

std::shared_ptr<HidrawWriter> LinuxOs::writer_for(int fd)
{
    std::lock_guard<std::mutex> guard(writers_lock_);
    const auto found = writers_.find(fd);
    if (found != writers_.end())
        return found->second;
    std::shared_ptr<HidrawWriter> writer = HidrawWriter::start(fd);
    if (writer)
        writers_.emplace(fd, writer);
    return writer;
}

// usbhid holds a hidraw write for its own USB time-out (5 s), non-blocking
// node or not, so the write runs on a writer of the device's own. Devices
// that discovery opens and closes again unwritten never get one.
Transfer LinuxOs::hid_write(HidHandle device, Event, const std::uint8_t* report,
                            std::uint32_t length, std::uint32_t timeout_ms)
{
    const std::shared_ptr<HidrawWriter> writer = writer_for(static_cast<int>(device));
    if (!writer)
        return {Transfer::failed, 0};
    return writer->write(report, length, timeout_ms);
}

// The descriptor is asked for on every read rather than kept per handle, so
// the layer holds no state that the two transfer directions would share.
Transfer LinuxOs::hid_read(HidHandle device, Event, std::uint8_t* report, std::uint32_t length,
                           std::uint32_t timeout_ms)
{
    ReportDescriptorSummary summary;
    if (!summarize_device(static_cast<int>(device), summary))
        return {Transfer::failed, 0};
    return hidraw_read(static_cast<int>(device), report, length, timeout_ms,
                       summary.numbered_reports);
}

// The writer leaves its entry and the descriptor closes under the table's
// lock: a send on another thread either finds the writer before the close or
// fails to duplicate the closed number after it, so no writer is ever started
// on the device's descriptor once the number may go to a new device. The
// writer stops once the lock is let go, without waiting for the device: it
// writes through a descriptor of its own, closed when its last write is over.
void LinuxOs::hid_close(HidHandle device)
{
    const int fd = static_cast<int>(device);
    std::shared_ptr<HidrawWriter> writer;
    {
        std::lock_guard<std::mutex> guard(writers_lock_);
        const auto found = writers_.find(fd);
        if (found != writers_.end()) {
            writer = std::move(found->second);
            writers_.erase(found);
        }
        ::close(fd);
    }
}

} // namespace os
