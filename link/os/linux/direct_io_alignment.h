#pragma once
// What O_DIRECT asks of a read on one open file. The medium decides: most
// sticks have 512-byte logical sectors, some drives 4096, and a read that is
// not aligned to the medium's sector is refused with EINVAL.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

struct DirectIoAlignment {
    std::uint64_t offset; // the file offset and the length are multiples of this
    std::uint64_t memory; // the buffer's address is a multiple of this
};

// What statx says of direct I/O on one file.
struct DirectIoAnswer {
    enum Kind {
        direct,   // O_DIRECT reads reach the medium with `alignment`
        cached,   // the file system does no direct I/O for this file: an
                  // O_DIRECT open succeeds, but its reads come from the cache
        unknown,  // statx does not say (kernels before 6.1, tmpfs and others)
    };
    Kind kind;
    DirectIoAlignment alignment; // for `direct` only; the memory alignment at least a page
};

// `status` as statx filled it when asked for STATX_DIOALIGN.
DirectIoAnswer direct_io_answer(const struct statx& status);

// The alignment for the open file `fd`: the kernel's own figures (statx) where
// it gives them, else the logical sector size of the file's block device under
// `sys_root` (standing for /sys), else 512 bytes. The memory alignment is at
// least a page. Nothing when the kernel says that the file system does no
// direct I/O for this file, so that only a dropped cache keeps its reads fresh.
std::optional<DirectIoAlignment> direct_io_alignment(int fd, const std::string& sys_root);

// The logical sector size of the block device major:minor under `sys_root`; a
// partition's is its disk's. 0 when it cannot be read.
std::uint64_t logical_sector_size(const std::string& sys_root, unsigned major, unsigned minor);
