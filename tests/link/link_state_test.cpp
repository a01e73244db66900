/*
 * Checks that reader_link starts out zeroed: command counter, firmware date and version, an empty
 * root, all-zero name and id arrays, null HID list ends, and no read or write event.
 */
#include "link/reader_link.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(ReaderLinkTest, StartsEmpty)
{
    EXPECT_EQ(reader_link.cmd_counter, 0);
    EXPECT_EQ(reader_link.fw_date, 0u);
    EXPECT_EQ(reader_link.fw_version, 0);
    EXPECT_TRUE(reader_link.root.empty());
    EXPECT_TRUE(std::all_of(std::begin(reader_link.name), std::end(reader_link.name),
                            [](wchar_t c) { return c == L'\0'; }));
    EXPECT_TRUE(std::all_of(std::begin(reader_link.id), std::end(reader_link.id),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(reader_link.hid_head, nullptr);
    EXPECT_EQ(reader_link.hid_tail, nullptr);
    EXPECT_EQ(reader_link.read_event, os::no_event);
    EXPECT_EQ(reader_link.write_event, os::no_event);
}
