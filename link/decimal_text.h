#pragma once

#include <cstddef>
#include <cstdint>

// The number that a decimal text read from the reader stands for: leading
// white space and one sign, then digits up to the first byte that is not a
// digit or the end of `room` (the text need not be terminated inside it).
// No digits give 0; a value beyond 32 bits is clamped to the nearest limit.
std::int32_t decimal_text_value(const std::uint8_t* text, std::size_t room);
