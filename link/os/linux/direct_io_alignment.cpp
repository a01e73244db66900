/*
 * Works out what an O_DIRECT read needs on one open file. direct_io_answer sorts the statx figures
 * into direct, cached or unknown. direct_io_alignment uses the kernel's figures where given.
 * Otherwise it falls back to the device's logical sector size, read from sysfs by
 * logical_sector_size, and then to the default sector. The memory alignment never drops below
 * os::bounce_alignment.
 */
#include "link/os/linux/direct_io_alignment.h"

#include "link/os/sector_span.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

DirectIoAnswer direct_io_answer(const struct statx& status)
{
    // Kernels from 6.1 answer for some file systems; for the others the mask
    // leaves the figures out.
    if ((status.stx_mask & STATX_DIOALIGN) == 0)
        return {DirectIoAnswer::unknown, {}};
    // An answer of 0 means no direct I/O here (ext4 with data=journal, for one).
    if (status.stx_dio_offset_align == 0)
        return {DirectIoAnswer::cached, {}};
    // The max raises a small memory figure, such as 4, to os::bounce_alignment.
    return {DirectIoAnswer::direct,
            {status.stx_dio_offset_align,
             std::max<std::uint64_t>(status.stx_dio_mem_align, os::bounce_alignment)}};
}

std::optional<DirectIoAlignment> direct_io_alignment(int fd, const std::string& sys_root)
{
    const DirectIoAlignment fallback{os::default_sector, os::bounce_alignment};
    struct statx status {};
    // With AT_EMPTY_PATH and an empty path, statx describes `fd` itself; when it fails, the
    // default is used.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &status) != 0)
        return fallback;
    const DirectIoAnswer answer = direct_io_answer(status);
    if (answer.kind == DirectIoAnswer::direct)
        return answer.alignment;
    if (answer.kind == DirectIoAnswer::cached)
        return std::nullopt;
    const std::uint64_t sector =
        logical_sector_size(sys_root, status.stx_dev_major, status.stx_dev_minor);
    return sector != 0 ? DirectIoAlignment{sector, os::bounce_alignment} : fallback;
}

std::uint64_t logical_sector_size(const std::string& sys_root, unsigned major, unsigned minor)
{
    std::error_code error;
    // canonical resolves the major:minor link to the device's directory, for example 8:1 to the
    // sda1 directory under sda.
    fs::path device = fs::canonical(fs::path(sys_root) / "dev" / "block" /
                                        (std::to_string(major) + ":" + std::to_string(minor)),
                                    error);
    if (error)
        return 0;
    // A partition has no queue of its own.
    if (fs::exists(device / "partition", error))
        device = device.parent_path();
    std::ifstream in(device / "queue" / "logical_block_size");
    std::uint64_t size = 0;
    in >> size;
    // A missing file or a read that is not a number leaves `in` failed, giving 0.
    return in ? size : 0;
}
