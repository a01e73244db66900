/*
 * Builds test byte vectors, either seeded pseudo-random or counting up from a start value.
 */
#include "tests/support/bytes.h"

#include <random>

Bytes random_bytes(std::size_t size, unsigned seed)
{
    // mt19937's output is fixed by the standard.
    std::mt19937 random(seed);
    Bytes bytes(size);
    // Each byte keeps the low eight bits of one 32-bit draw.
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

Bytes counting_bytes(std::size_t size, std::uint8_t from)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(from + i);
    return bytes;
}
