#include "tests/support/cart_forge.h"

#include "link/checksums.h"

#include <random>
#include <stdexcept>

namespace forge {

namespace {

// For each top byte, the index of the CRC-32 table entry that carries it:
// the top bytes of the 256 entries are all different, which is what makes the
// CRC computable backwards.
struct TopByteIndex {
    std::uint8_t index[256];

    TopByteIndex()
    {
        for (std::uint32_t n = 0; n < 256; ++n)
            index[crc32_table[n] >> 24] = static_cast<std::uint8_t>(n);
    }
};

std::uint8_t index_of_top(std::uint32_t reg)
{
    static const TopByteIndex top;
    return top.index[reg >> 24];
}

// The register after feeding `length` bytes into `reg`.
std::uint32_t feed(std::uint32_t reg, const std::uint8_t* data, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        reg = (reg >> 8) ^ crc32_table[(reg ^ data[i]) & 0xFF];
    return reg;
}

// The register before `byte` was fed, given the register after it.
std::uint32_t unfeed(std::uint32_t reg, std::uint8_t byte)
{
    std::uint8_t index = index_of_top(reg);
    return ((reg ^ crc32_table[index]) << 8) | static_cast<std::uint8_t>(index ^ byte);
}

} // namespace

void set_crc32(std::uint8_t* data, std::size_t length, std::size_t at, std::uint32_t crc)
{
    if (length < 4 || at > length - 4)
        throw std::out_of_range("the four forged bytes must lie inside the buffer");

    std::uint32_t before = feed(0xFFFFFFFFu, data, at);
    std::uint32_t after = crc ^ 0xFFFFFFFFu;
    for (std::size_t i = length; i > at + 4; --i)
        after = unfeed(after, data[i - 1]);

    // Feeding four bytes w into a register r gives what four zero bytes give
    // from r ^ w, so w is the zero-byte pre-image of `after` XOR `before`.
    std::uint32_t needed = after;
    for (int i = 0; i < 4; ++i)
        needed = unfeed(needed, 0);
    std::uint32_t word = needed ^ before;
    for (int i = 0; i < 4; ++i)
        data[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

Bank forge_bank(std::uint32_t crc, std::uint32_t seed)
{
    // mt19937's output is fixed by the standard, so a seed gives the same
    // bank with every compiler.
    std::mt19937 random(seed);
    Bank bank(bank_size);
    for (std::uint8_t& byte : bank)
        byte = static_cast<std::uint8_t>(random());
    std::size_t at = random() % (bank_size - 3);
    set_crc32(bank.data(), bank.size(), at, crc);
    return bank;
}

Cart forge_cart(const std::uint32_t (&crcs)[bank_count], std::uint32_t seed)
{
    Cart cart;
    for (std::size_t n = 0; n < bank_count; ++n)
        cart[n] = forge_bank(crcs[n], seed * bank_count + static_cast<std::uint32_t>(n));
    return cart;
}

} // namespace forge
