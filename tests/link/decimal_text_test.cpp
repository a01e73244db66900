/*
 * Checks decimal_text_value, which turns at most `room` bytes of text into a signed 32-bit number.
 * The cases expect it to skip leading white space, take one sign, stop at the first non-digit,
 * give 0 when there are no digits, and clamp to the int32 range instead of wrapping.
 */
#include "link/decimal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::int32_t value_of(const std::string& text, std::size_t room)
{
    return decimal_text_value(reinterpret_cast<const std::uint8_t*>(text.data()), room);
}

} // namespace

TEST(DecimalTextTest, ReadsLikeTheCLibrary)
{
    struct Case {
        std::string text;
        std::int32_t expected;
    } cases[] = {
        {"20210926", 20210926},  {"403\0junk", 403},   {" \t\n403x", 403},
        {"+17", 17},             {"-5", -5},           {"", 0},
        {"abc", 0},              {"-", 0},             {"--5", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"-99999999999999999999", -2147483647 - 1},
        {"000000000000000000000042", 42},
    };
    // Each case is read with exactly its own length as the room, so a conversion that runs on
    // would meet the end of the string's bytes.
    for (const Case& c : cases)
        EXPECT_EQ(value_of(c.text, c.text.size()), c.expected) << '"' << c.text << '"';
}

TEST(DecimalTextTest, StopsAtTheEndOfItsRoom)
{
    // Digits that run on to the buffer's last byte end there, with no read beyond it.
    std::string digits = "2021092699";
    // Only the first 8 of the 10 digits lie inside the room, so 20210926 is read and the trailing
    // "99" is ignored.
    EXPECT_EQ(value_of(digits, 8), 20210926);
    EXPECT_EQ(value_of(digits, 0), 0);
}
