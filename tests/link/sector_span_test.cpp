// The rounding of uncached reads to whole sectors, for both sector sizes that
// media have. Run by the Linux and the Windows builds alike.
#include "link/os/sector_span.h"

#include <gtest/gtest.h>

TEST(SectorSpanTest, CoversTheRequestWithWholeSectorsOfTheMedium)
{
    struct Case {
        std::uint64_t sector;
        std::uint64_t offset;
        std::uint32_t length;
        std::uint64_t start, length_out, skip;
    } cases[] = {
        {512, 0, 512, 0, 512, 0},
        {512, 0, 1, 0, 512, 0},
        {512, 1, 1, 0, 512, 1},
        {512, 511, 2, 0, 1024, 511},
        {512, 512, 512, 512, 512, 0},
        {512, 8192, 1024, 8192, 1024, 0},
        {512, 1000, 1023, 512, 1536, 488},
        {512, 0xFFFF, 0xFFFF, 0xFE00, 0x10200, 0x1FF},
        {512, 513, 0, 512, 0, 1},
        // The information block's read, which a 4096-byte medium refuses
        // unless it is widened to a whole sector.
        {4096, 8192, 1024, 8192, 4096, 0},
        {4096, 0, 2048, 0, 4096, 0},
        {4096, 0x8000, 16384, 0x8000, 16384, 0},
        {4096, 4095, 2, 0, 8192, 4095},
        {4096, 1000, 1023, 0, 4096, 1000},
        {4096, 0xFFFF, 0xFFFF, 0xF000, 0x11000, 0xFFF},
        {4096, 4097, 0, 4096, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length << " on " << c.sector);
        os::SectorSpan span = os::sector_span(c.offset, c.length, c.sector);
        EXPECT_EQ(span.start, c.start);
        EXPECT_EQ(span.length, c.length_out);
        EXPECT_EQ(span.skip, c.skip);
        EXPECT_EQ(span.start % c.sector, 0u);
        EXPECT_EQ(span.length % c.sector, 0u);
        if (c.length > 0) {
            EXPECT_GE(span.start + span.length, c.offset + c.length);
        }
    }
}
