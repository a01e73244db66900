#pragma once
// The Linux implementation of the operating-system layer.

#include "link/os/os.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace os {

class HidrawWriter;

class LinuxOs : public Os {
public:
    // `proc_root` and `sys_root` stand for /proc and /sys, so that tests can
    // point the mount and sysfs parsing at a folder of fixtures.
    explicit LinuxOs(std::string proc_root = "/proc", std::string sys_root = "/sys");

    std::int64_t write_file(const std::string& path, const std::uint8_t* data,
                            std::uint32_t length) override;
    std::int64_t read_file_uncached(const std::string& path, std::uint64_t offset,
                                    std::uint8_t* destination, std::uint32_t length) override;
    bool rename_replacing(const std::string& from, const std::string& to) override;
    void remove_file(const std::string& path) override;
    FileFacts file_facts(const std::string& path) override;
    bool read_link(const std::string& path, std::string& target) override;
    std::string path_beside(const std::string& path, const std::string& name) override;
    NewFile write_new_file(const std::string& path, const std::uint8_t* data,
                           std::uint32_t length, const FileFacts& replaced) override;

    std::vector<std::string> drive_roots() override;
    // For a root of the last drive_roots() list, the device mounted there is
    // taken from the mount table read for that list; for any other root, from
    // the table as it is now.
    bool is_removable(const std::string& root) override;

    std::vector<std::string> hid_interfaces() override;
    HidHandle hid_open(const std::string& path) override;
    bool hid_attributes(HidHandle device, std::uint16_t& vendor, std::uint16_t& product) override;
    bool hid_top_level_usage(HidHandle device, std::uint16_t& usage_page,
                             std::uint16_t& usage) override;
    Event create_event() override;
    Transfer hid_write(HidHandle device, Event event, const std::uint8_t* report,
                       std::uint32_t length, std::uint32_t timeout_ms) override;
    Transfer hid_read(HidHandle device, Event event, std::uint8_t* report,
                      std::uint32_t length, std::uint32_t timeout_ms) override;
    void hid_close(HidHandle device) override;

    long last_error() override;
    std::string error_text(long code) override;

private:
    std::string proc_root_;
    std::string sys_root_;
    // The device at each root of the last drive_roots() list, so that a drive
    // search reads the mount table once, however many mounts it goes through.
    std::unordered_map<std::string, std::string> listed_devices_;

    // The writer of a hidraw descriptor, started at its first write.
    std::shared_ptr<HidrawWriter> writer_for(int fd);
    // Sends and closes may run on different threads.
    std::mutex writers_lock_;
    std::unordered_map<int, std::shared_ptr<HidrawWriter>> writers_;
};

} // namespace os
