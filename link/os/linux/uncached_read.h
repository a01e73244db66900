#pragma once
// Reads past the page cache from a file that is already open. The reader
// rewrites its files behind the kernel's back, so a cached page would be a
// stale answer.

#include "link/os/linux/direct_io_alignment.h"

#include <cstdint>

// `fd` is open with O_DIRECT. Whole aligned blocks go into a bounce buffer and
// exactly the asked bytes come out of it, so `destination` needs no alignment.
// A medium that refuses the direct read all the same (EINVAL) is read as
// read_dropping_cache does. Result: the bytes read (fewer at the end of the
// file), 0 when the read fails.
std::int64_t read_direct(int fd, std::uint64_t offset, std::uint8_t* destination,
                         std::uint32_t length, const DirectIoAlignment& alignment);

// For a file whose O_DIRECT reads would not reach the medium: clears O_DIRECT
// if `fd` has it, drops the file's cached pages, then reads through the cache.
// Result as for read_direct.
std::int64_t read_dropping_cache(int fd, std::uint64_t offset, std::uint8_t* destination,
                                 std::uint32_t length);
