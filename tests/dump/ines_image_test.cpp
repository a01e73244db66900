/*
 * Checks the image layout constants against fixed values: the sixteen header bytes, the total
 * image size, and the offsets of the first and the eighth bank.
 */
#include "dump/ines_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

TEST(InesImageTest, LayoutMatchesTheINesFile)
{
    const std::uint8_t header[] = {0x4E, 0x45, 0x53, 0x1A, 0x08, 0x00, 0x20, 0x00,
                                   0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(header), std::end(header), std::begin(ines_header)));
    EXPECT_EQ(image_size, 0x20010u);
    EXPECT_EQ(bank_offset(0), 0x10u);
    // Bank 7 lies 0x1C000 bytes past bank 0, which is seven equal steps of 0x4000.
    EXPECT_EQ(bank_offset(7), 0x1C010u);
}
