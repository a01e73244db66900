#include "link/decimal_text.h"

#include <limits>

namespace {

bool is_white_space(std::uint8_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::int32_t decimal_text_value(const std::uint8_t* text, std::size_t room)
{
    std::size_t i = 0;
    while (i < room && is_white_space(text[i]))
        ++i;
    bool negative = false;
    if (i < room && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range, so
    // a long run of digits can neither overflow nor change the clamped result.
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < room && is_digit(text[i]); ++i) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (negative)
        return magnitude >= limit ? std::numeric_limits<std::int32_t>::min()
                                  : static_cast<std::int32_t>(-magnitude);
    return magnitude >= limit ? std::numeric_limits<std::int32_t>::max()
                              : static_cast<std::int32_t>(magnitude);
}
