/*
 * Declares WindowsOs, the Os whose methods the shown Windows sources define: file facts, links and
 * new files in windows_save.cpp, drives in windows_volumes.cpp, and errors in windows_os.cpp,
 * where platform() hands out one function-local static instance. Paths come in and go out as UTF-8
 * and are turned into UTF-16 for the wide Win32 calls.
 */
#pragma once
// The Windows implementation of the operating-system layer: thin wrappers
// over the Win32 file, volume, SetupDi and HID calls.

#include "link/os/os.h"

namespace os {

class WindowsOs : public Os {
public:
    std::int64_t write_file(const std::string& path, const std::uint8_t* data,
                            std::uint32_t length) override;
    std::int64_t read_file_uncached(const std::string& path, std::uint64_t offset,
                                    std::uint8_t* destination, std::uint32_t length) override;
    bool rename_replacing(const std::string& from, const std::string& to) override;
    void remove_file(const std::string& path) override;
    // A path that the system takes for a device is reported as other; a missing path or one that
    // is not valid UTF-8 leaves the facts at their defaults.
    FileFacts file_facts(const std::string& path) override;
    bool read_link(const std::string& path, std::string& target) override;
    // Keeps everything up to the last slash or backslash, so "D:\games\a.nes" with "b" gives
    // "D:\games\b".
    std::string path_beside(const std::string& path, const std::string& name) override;
    NewFile write_new_file(const std::string& path, const std::uint8_t* data,
                           std::uint32_t length, const FileFacts& replaced) override;

    std::vector<std::string> drive_roots() override;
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
};

} // namespace os
