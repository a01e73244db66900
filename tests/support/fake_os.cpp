/*
 * Stands in for the operating system in tests: each file call is counted, then may be refused,
 * shortened or failed as the test's public fields ask before it is passed on to os::platform(),
 * while drives and HID devices are answered from the vectors the test fills in. hid_open hands out
 * handles counting up from 100 and maps each to an index into hid_devices, so device() and the HID
 * calls find their device only between hid_open and hid_close; removing a device from hid_devices
 * shifts the indices that open handles refer to.
 */
#include "tests/support/fake_os.h"

#include <algorithm>
#include <stdexcept>

namespace fake {

FakeOs::FakeOs() = default;

// An unknown or already closed handle throws std::logic_error; at() also throws if the stored
// index no longer lies inside hid_devices.
FakeHidDevice& FakeOs::device(os::HidHandle handle)
{
    auto found = handle_device_.find(handle);
    if (found == handle_device_.end())
        throw std::logic_error("no fake HID device behind this handle");
    return hid_devices.at(found->second);
}

bool FakeOs::refused(const std::string& path, const std::uint8_t* data, std::uint32_t length) const
{
    // An empty hook counts as not refusing; refuse_content is not asked once refuse_create has
    // refused.
    return (refuse_create && refuse_create(path)) ||
           (refuse_content && refuse_content(path, data, length));
}

std::uint32_t FakeOs::limited(std::uint32_t length) const
{
    // A negative write_limit means no limit: with a limit of 2 a 3-byte write stores 2, with a
    // limit of 10 it keeps all 3.
    if (write_limit >= 0 && write_limit < length)
        return static_cast<std::uint32_t>(write_limit);
    return length;
}

std::int64_t FakeOs::write_file(const std::string& path, const std::uint8_t* data,
                                std::uint32_t length)
{
    // The call is counted before any refusal, so writes also holds the refused calls.
    ++writes[path];
    if (refused(path, data, length))
        return -1;
    std::int64_t result = os::platform().write_file(path, data, limited(length));
    // after_write runs only when the platform write did not fail.
    if (result >= 0 && after_write)
        after_write(path);
    return result;
}

os::NewFile FakeOs::write_new_file(const std::string& path, const std::uint8_t* data,
                                   std::uint32_t length, const os::FileFacts& replaced)
{
    ++writes[path];
    if (refused(path, data, length))
        return {os::NewFile::not_created, 0};
    // A taken name first gets five bytes of another file, so the platform's own exclusive create
    // is what meets it; each such call uses up one of names_taken.
    if (names_taken > 0) {
        --names_taken;
        const std::uint8_t someone_elses[] = {'t', 'a', 'k', 'e', 'n'};
        os::platform().write_file(path, someone_elses, sizeof someone_elses);
        taken.push_back(path);
    }
    // stored is what reaches the platform, while length is kept to tell a shortened write from a
    // whole one.
    const std::uint32_t stored = limited(length);
    const os::NewFile result = os::platform().write_new_file(path, data, stored, replaced);
    // A file that was not created skips after_write and both failure checks below.
    if (result.status == os::NewFile::not_created)
        return result;
    if (after_write)
        after_write(path);
    // sync_fails takes precedence over the shortened-write case and reports no bytes at all.
    if (sync_fails)
        return {os::NewFile::failed, 0};
    // A write cut short is what a full medium gives.
    if (result.status == os::NewFile::complete && stored < length)
        return {os::NewFile::failed, stored};
    return result;
}

std::int64_t FakeOs::read_file_uncached(const std::string& path, std::uint64_t offset,
                                        std::uint8_t* destination, std::uint32_t length)
{
    // Counted before any hook or forced fault, so reads includes the failed calls.
    ++reads[path];
    if (before_read)
        before_read(path, offset, length);
    auto failing = failing_reads.find(path);
    // A count of 0 or less reads normally; each positive count fails one read, so 2 fails the next
    // two reads of that path.
    if (failing != failing_reads.end() && failing->second > 0) {
        --failing->second;
        return -1;
    }
    std::int64_t result = os::platform().read_file_uncached(path, offset, destination, length);
    // Only reads that returned at least one byte add to bytes_read.
    if (result > 0)
        bytes_read[path] += static_cast<std::uint64_t>(result);
    return result;
}

bool FakeOs::rename_replacing(const std::string& from, const std::string& to)
{
    // With rename_fails set the platform is never asked, so nothing is moved.
    return !rename_fails && os::platform().rename_replacing(from, to);
}

void FakeOs::remove_file(const std::string& path)
{
    os::platform().remove_file(path);
}

os::FileFacts FakeOs::file_facts(const std::string& path)
{
    return os::platform().file_facts(path);
}

bool FakeOs::read_link(const std::string& path, std::string& target)
{
    return os::platform().read_link(path, target);
}

std::string FakeOs::path_beside(const std::string& path, const std::string& name)
{
    return os::platform().path_beside(path, name);
}

std::vector<std::string> FakeOs::drive_roots()
{
    // A failing drive list gives no roots, as if there were no drives.
    if (drive_list_fails)
        return {};
    std::vector<std::string> roots;
    for (const Drive& drive : drives)
        roots.push_back(drive.root);
    return roots;
}

bool FakeOs::is_removable(const std::string& root)
{
    // The first drive with this root decides; an unlisted root counts as not removable.
    for (const Drive& drive : drives)
        if (drive.root == root)
            return drive.removable;
    return false;
}

std::vector<std::string> FakeOs::hid_interfaces()
{
    ++enumerations;
    std::vector<std::string> paths;
    for (const FakeHidDevice& device : hid_devices)
        paths.push_back(device.path);
    return paths;
}

os::HidHandle FakeOs::hid_open(const std::string& path)
{
    // Only the first device with a matching path is looked at; a later one with the same path is
    // never opened.
    for (std::size_t i = 0; i < hid_devices.size(); ++i) {
        if (hid_devices[i].path != path)
            continue;
        // busy_opens is used up before opens is looked at: busy_opens 2 with opens true fails
        // twice, then succeeds.
        if (hid_devices[i].busy_opens > 0) {
            --hid_devices[i].busy_opens;
            return os::invalid_hid;
        }
        if (!hid_devices[i].opens)
            return os::invalid_hid;
        os::HidHandle handle = next_handle_++;
        handle_device_[handle] = i;
        open_handles.insert(handle);
        return handle;
    }
    return os::invalid_hid;
}

bool FakeOs::hid_attributes(os::HidHandle handle, std::uint16_t& vendor, std::uint16_t& product)
{
    const FakeHidDevice& d = device(handle);
    // The out parameters are left untouched when the device reports no attributes.
    if (!d.has_attributes)
        return false;
    vendor = d.vendor;
    product = d.product;
    return true;
}

bool FakeOs::hid_top_level_usage(os::HidHandle handle, std::uint16_t& usage_page,
                                 std::uint16_t& usage)
{
    const FakeHidDevice& d = device(handle);
    if (!d.has_usage)
        return false;
    usage_page = d.usage_page;
    usage = d.usage;
    return true;
}

os::Event FakeOs::create_event()
{
    // Events are numbered from 1 by counting calls; the HID calls here ignore them.
    return ++events_created;
}

os::Transfer FakeOs::hid_write(os::HidHandle handle, os::Event, const std::uint8_t* report,
                               std::uint32_t length, std::uint32_t)
{
    FakeHidDevice& d = device(handle);
    Report sent(report, report + length);
    // The report is kept before on_write decides, so written also holds reports whose write the
    // hook fails.
    d.written.push_back(sent);
    if (d.on_write)
        return d.on_write(sent);
    return {os::Transfer::done, length};
}

os::Transfer FakeOs::hid_read(os::HidHandle handle, os::Event, std::uint8_t* report,
                              std::uint32_t length, std::uint32_t)
{
    FakeHidDevice& d = device(handle);
    // Forced faults are served first, each with no bytes, and leave to_read untouched.
    if (!d.read_faults.empty()) {
        os::Transfer::Status status = d.read_faults.front();
        d.read_faults.pop_front();
        return {status, 0};
    }
    if (d.to_read.empty())
        return {os::Transfer::timed_out, 0};
    Report next = d.to_read.front();
    d.to_read.pop_front();
    // A queued report longer than the buffer is cut and its rest is lost: 65 bytes read into 64
    // return 64.
    std::uint32_t count = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(next.size()));
    std::copy(next.begin(), next.begin() + count, report);
    return {os::Transfer::done, count};
}

void FakeOs::hid_close(os::HidHandle handle)
{
    // Closing an unknown handle does nothing; afterwards device() throws for that handle.
    open_handles.erase(handle);
    handle_device_.erase(handle);
}

long FakeOs::last_error()
{
    return error_code;
}

std::string FakeOs::error_text(long code)
{
    // Code 5 gives "fake error 5".
    return "fake error " + std::to_string(code);
}

} // namespace fake
