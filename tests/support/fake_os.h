#pragma once
// A stand-in operating system for tests, installed with os::ScopedOs. File
// calls pass through to the real platform layer (on a temporary folder), so
// the real file code runs; drives and HID devices are made up by the test.

#include "link/os/os.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fake {

struct Drive {
    std::string root;
    bool removable = true;
};

// One report as a fake device delivers it, report ID byte included.
using Report = std::vector<std::uint8_t>;

// A made-up HID device: what it reports of itself and how its transfers go.
struct FakeHidDevice {
    std::string path;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
    bool opens = true;          // hid_open succeeds
    int busy_opens = 0;         // this many hid_open calls fail before `opens` applies
    bool has_attributes = true; // hid_attributes succeeds
    bool has_usage = true;      // hid_top_level_usage succeeds

    // Decides the outcome of each write; by default the device takes the
    // whole report. The reports written are kept in `written` either way.
    std::function<os::Transfer(const Report&)> on_write;
    // Reports handed out by reads, oldest first; an empty queue times out.
    std::deque<Report> to_read;
    // Outcome forced on the next reads before the queue is looked at.
    std::deque<os::Transfer::Status> read_faults;
    std::vector<Report> written;
};

class FakeOs : public os::Os {
public:
    FakeOs();

    // --- what the test sets up ---
    std::vector<Drive> drives;
    bool drive_list_fails = false;
    std::vector<FakeHidDevice> hid_devices;
    long error_code = 0; // what last_error() reports

    // Called after every write_file or write_new_file that created its
    // file, with the path.
    std::function<void(const std::string&)> after_write;
    // Called before every read_file_uncached with what is about to be read,
    // so that a simulated reader can prepare the answer.
    std::function<void(const std::string& path, std::uint64_t offset, std::uint32_t length)>
        before_read;
    // Paths for which write_file and write_new_file cannot create the file.
    std::function<bool(const std::string&)> refuse_create;
    // The same, decided by the bytes to be written as well (one kind of
    // command sector, say).
    std::function<bool(const std::string& path, const std::uint8_t* data, std::uint32_t length)>
        refuse_content;
    // How many more read_file_uncached calls for a path fail, as for a file
    // that cannot be opened; each failure uses one up.
    std::map<std::string, int> failing_reads;
    // When set, write_file and write_new_file store at most this many bytes
    // of each file.
    std::int64_t write_limit = -1;
    // rename_replacing fails without moving anything.
    bool rename_fails = false;
    // write_new_file reports its bytes as not known to be on the medium, as
    // for a sync that failed.
    bool sync_fails = false;
    // The next this many write_new_file calls find their name taken: a file
    // of someone else's is put there first, so that the real layer's own
    // exclusive create meets it. The paths are kept in `taken`.
    int names_taken = 0;

    // --- what the test reads back ---
    std::map<std::string, int> writes;         // write_file and write_new_file calls per path
    std::map<std::string, int> reads;          // read_file_uncached calls per path
    std::map<std::string, std::uint64_t> bytes_read;
    std::vector<std::string> taken;
    std::set<os::HidHandle> open_handles;
    int events_created = 0;
    int enumerations = 0; // hid_interfaces calls

    // The device behind an open handle.
    FakeHidDevice& device(os::HidHandle handle);

    std::int64_t write_file(const std::string& path, const std::uint8_t* data,
                            std::uint32_t length) override;
    std::int64_t read_file_uncached(const std::string& path, std::uint64_t offset,
                                    std::uint8_t* destination, std::uint32_t length) override;
    bool rename_replacing(const std::string& from, const std::string& to) override;
    void remove_file(const std::string& path) override;
    os::FileFacts file_facts(const std::string& path) override;
    bool read_link(const std::string& path, std::string& target) override;
    std::string path_beside(const std::string& path, const std::string& name) override;
    os::NewFile write_new_file(const std::string& path, const std::uint8_t* data,
                               std::uint32_t length, const os::FileFacts& replaced) override;

    std::vector<std::string> drive_roots() override;
    bool is_removable(const std::string& root) override;

    std::vector<std::string> hid_interfaces() override;
    os::HidHandle hid_open(const std::string& path) override;
    bool hid_attributes(os::HidHandle device, std::uint16_t& vendor, std::uint16_t& product) override;
    bool hid_top_level_usage(os::HidHandle device, std::uint16_t& usage_page,
                             std::uint16_t& usage) override;
    os::Event create_event() override;
    os::Transfer hid_write(os::HidHandle device, os::Event event, const std::uint8_t* report,
                           std::uint32_t length, std::uint32_t timeout_ms) override;
    os::Transfer hid_read(os::HidHandle device, os::Event event, std::uint8_t* report,
                          std::uint32_t length, std::uint32_t timeout_ms) override;
    void hid_close(os::HidHandle device) override;

    long last_error() override;
    std::string error_text(long code) override;

private:
    // Whether refuse_create or refuse_content turns this write down.
    bool refused(const std::string& path, const std::uint8_t* data, std::uint32_t length) const;
    // `length` cut to write_limit.
    std::uint32_t limited(std::uint32_t length) const;

    std::map<os::HidHandle, std::size_t> handle_device_;
    os::HidHandle next_handle_ = 100;
};

} // namespace fake
