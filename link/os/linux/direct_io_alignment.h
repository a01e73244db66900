#pragma once
// What O_DIRECT asks of a read on one open file. The medium decides: most
// sticks have 512-byte logical sectors, some drives 4096, and a read that is
// not aligned to the medium's sector is refused with EINVAL.

#include <cstdint>
#include <string>

struct DirectIoAlignment {
    std::uint64_t offset; // the file offset and the length are multiples of this
    std::uint64_t memory; // the buffer's address is a multiple of this
};

// The alignment for the open file `fd`: the kernel's own figures (statx) where
// it gives them, else the logical sector size of the file's block device under
// `sys_root` (standing for /sys), else 512 bytes. The memory alignment is at
// least a page.
DirectIoAlignment direct_io_alignment(int fd, const std::string& sys_root);

// The logical sector size of the block device major:minor under `sys_root`; a
// partition's is its disk's. 0 when it cannot be read.
std::uint64_t logical_sector_size(const std::string& sys_root, unsigned major, unsigned minor);
