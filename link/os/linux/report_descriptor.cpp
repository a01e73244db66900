/*
 * Walks the short items of a HID report descriptor once, tracking the current Usage Page and the
 * first Usage since the last main item, and records both at the first Collection. Any Report ID
 * item marks the reports as numbered, and long items are skipped whole.
 */
#include "link/os/linux/report_descriptor.h"

namespace {

// Item types and tags of the HID report descriptor's short items.
constexpr std::uint8_t type_main = 0;
constexpr std::uint8_t type_global = 1;
constexpr std::uint8_t type_local = 2;
constexpr std::uint8_t main_collection = 0xA;
constexpr std::uint8_t global_usage_page = 0x0;
constexpr std::uint8_t global_report_id = 0x8;
constexpr std::uint8_t local_usage = 0x0;
constexpr std::uint8_t long_item_prefix = 0xFE;

} // namespace

ReportDescriptorSummary summarize_report_descriptor(const std::uint8_t* bytes, std::size_t size)
{
    ReportDescriptorSummary summary;
    std::uint32_t usage_page = 0;
    bool have_usage = false;
    std::uint32_t usage = 0;
    bool usage_is_extended = false; // a 4-byte Usage carries its own page

    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t prefix = bytes[i];
        if (prefix == long_item_prefix) {
            if (i + 1 >= size)
                break;
            // A long item is its prefix, a size byte, a tag byte and that many data bytes: size 2
            // moves i on by 5.
            i += 3 + std::size_t{bytes[i + 1]};
            continue;
        }
        // The prefix's low two bits code 0, 1, 2 or 4 data bytes, read little-endian below.
        const std::size_t data_size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + data_size > size)
            break;
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < data_size; ++b)
            value |= std::uint32_t{bytes[i + 1 + b]} << (8 * b);
        i += 1 + data_size;

        const std::uint8_t type = (prefix >> 2) & 3;
        const std::uint8_t tag = prefix >> 4;
        if (type == type_main) {
            if (tag == main_collection && !summary.has_collection) {
                summary.has_collection = true;
                summary.usage_page = static_cast<std::uint16_t>(
                    have_usage && usage_is_extended ? usage >> 16 : usage_page);
                summary.usage = static_cast<std::uint16_t>(have_usage ? usage : 0);
            }
            have_usage = false; // local items end with every main item
        } else if (type == type_global) {
            if (tag == global_usage_page)
                usage_page = value;
            else if (tag == global_report_id)
                summary.numbered_reports = true;
        } else if (type == type_local && tag == local_usage && !have_usage) {
            // Only the first Usage before a main item counts.
            have_usage = true;
            usage = value;
            usage_is_extended = data_size == 4;
        }
    }
    return summary;
}
