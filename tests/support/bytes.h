#pragma once
// Bytes for tests to write, send and compare.

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// `size` pseudo-random bytes drawn from `seed`, the same with every compiler:
// bytes read from a wrong offset do not match them by chance.
Bytes random_bytes(std::size_t size, unsigned seed);

// `from`, `from` + 1, ... (wrapping at 256): where a test names single bytes
// by their value.
Bytes counting_bytes(std::size_t size, std::uint8_t from);
