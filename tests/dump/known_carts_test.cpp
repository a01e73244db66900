/*
 * Checks the table of known cartridges and the test helper that forges cartridges to fit it. Every
 * bank checksum in the table must be distinct. Each forged bank must have the size the table
 * expects and hash, under zlib's CRC-32, to its table entry. Forging must be repeatable for a
 * given seed. The checksum-setting step must work at both ends of a bank and refuse a position
 * where its four bytes do not fit.
 */
#include "dump/known_carts.h"
#include "tests/support/cart_forge.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

namespace {

// Starts from a seed of 0, so the result is the plain CRC-32 of the buffer, the same value the
// forge is expected to produce.
std::uint32_t zlib_crc32(const std::uint8_t* data, std::size_t length)
{
    return static_cast<std::uint32_t>(crc32(0L, data, static_cast<uInt>(length)));
}

TEST(KnownCartsTest, NoTwoBanksShareACrc)
{
    // A set drops duplicates, so its size falls short of entries times banks as soon as any two
    // banks share a value.
    std::set<std::uint32_t> values;
    for (const auto& entry : known_carts)
        values.insert(std::begin(entry), std::end(entry));
    EXPECT_EQ(values.size(), known_cart_count * bank_count);
}

TEST(CartForgeTest, EveryBankOfEveryEntryGetsItsTableCrc)
{
    for (std::size_t entry = 0; entry < known_cart_count; ++entry) {
        forge::Cart cart = forge::forge_cart(known_carts[entry], static_cast<std::uint32_t>(entry));
        for (std::size_t bank = 0; bank < bank_count; ++bank) {
            ASSERT_EQ(cart[bank].size(), bank_size);
            EXPECT_EQ(zlib_crc32(cart[bank].data(), bank_size), known_carts[entry][bank])
                << "entry " << entry << " bank " << bank;
        }
    }
}

TEST(CartForgeTest, SameSeedSameCartDifferentSeedDifferentBytes)
{
    EXPECT_EQ(forge::forge_cart(known_carts[3], 7), forge::forge_cart(known_carts[3], 7));
    EXPECT_NE(forge::forge_bank(0x12345678, 1), forge::forge_bank(0x12345678, 2));
}

// The target value is arbitrary. The checksum is set once at the very start and once at the last
// position where four bytes still fit. One byte later, the four bytes would overrun the buffer,
// which must throw.
TEST(CartForgeTest, ForgesAtTheEdgesOfTheBuffer)
{
    forge::Bank bank = forge::forge_bank(0, 5);
    for (std::size_t at : {std::size_t{0}, bank.size() - 4}) {
        forge::set_crc32(bank.data(), bank.size(), at, 0xCBF43926);
        EXPECT_EQ(zlib_crc32(bank.data(), bank.size()), 0xCBF43926u) << "at " << at;
    }
    EXPECT_THROW(forge::set_crc32(bank.data(), bank.size(), bank.size() - 3, 0), std::out_of_range);
}

} // namespace
