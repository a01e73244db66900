/*
 * Checks the two table-driven checksums: fixed expected values for empty, nine-digit and all-zero
 * input, every entry of both 256-entry tables rebuilt bit by bit from its polynomial, and
 * crc32_calc against zlib's crc32 on random buffers of several lengths.
 */
#include "link/checksums.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const std::uint8_t* bytes(const std::string& text)
{
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

} // namespace

TEST(ChecksumsTest, KnownCheckValues)
{
    const std::string digits = "123456789";
    const std::vector<std::uint8_t> zeros(16384, 0);
    // A null pointer with zero length is accepted and gives 0 for both checksums.
    EXPECT_EQ(crc32_calc(nullptr, 0), 0x00000000u);
    EXPECT_EQ(crc32_calc(bytes(digits), 9), 0xCBF43926u);
    EXPECT_EQ(crc32_calc(zeros.data(), 16384), 0xAB54D286u);
    EXPECT_EQ(crc16_calc(nullptr, 0), 0x0000u);
    EXPECT_EQ(crc16_calc(bytes(digits), 9), 0x31C3u);
}

TEST(ChecksumsTest, TablesFollowTheirPolynomials)
{
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t reg32 = n;
        std::uint32_t reg16 = n << 8;
        for (int step = 0; step < 8; ++step) {
            // Reflected CRC-32 step, least significant bit first. After eight steps, reg32 is the
            // table entry for byte n.
            reg32 = (reg32 & 1) ? (reg32 >> 1) ^ 0xEDB88320u : reg32 >> 1;
            // CRC-16 works most significant bit first, so the byte starts in the top half of the
            // 16-bit register. The mask drops the bit shifted out past bit 15.
            reg16 = ((reg16 & 0x8000) ? (reg16 << 1) ^ 0x1021u : reg16 << 1) & 0xFFFFu;
        }
        EXPECT_EQ(crc32_table[n], reg32) << "entry " << n;
        EXPECT_EQ(crc16_table[n], reg16) << "entry " << n;
    }
    EXPECT_EQ(crc32_table[255], 0x2D02EF8Du);
    EXPECT_EQ(crc16_table[255], 0x1EF0u);
}

TEST(ChecksumsTest, Crc32AgreesWithZlib)
{
    // A fixed seed gives the same buffers on every run, so a failure can be repeated.
    std::mt19937 random(20211122);
    for (std::uint32_t length : {1u, 3u, 510u, 4096u, 16384u, 0x20010u}) {
        std::vector<std::uint8_t> buffer(length);
        for (std::uint8_t& b : buffer)
            b = static_cast<std::uint8_t>(random());
        // crc32(0L, Z_NULL, 0) returns zlib's initial value. The expected value is then the CRC of
        // the whole buffer in one call.
        uLong expected = crc32(crc32(0L, Z_NULL, 0), buffer.data(), static_cast<uInt>(length));
        EXPECT_EQ(crc32_calc(buffer.data(), length), expected) << "length " << length;
    }
}
