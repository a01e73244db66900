#pragma once
// What the HID layer needs to know from a device's report descriptor.

#include <cstddef>
#include <cstdint>

struct ReportDescriptorSummary {
    // A Collection item was found; usage_page and usage are those in force
    // at the first one (the top-level collection).
    bool has_collection = false;
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
    // The descriptor declares report IDs, so every report travels with its
    // ID byte ahead of the data.
    bool numbered_reports = false;
};

// Walks the descriptor's items; a truncated last item ends the walk.
ReportDescriptorSummary summarize_report_descriptor(const std::uint8_t* bytes, std::size_t size);
