#pragma once
// Real file systems mounted for a test on a fresh temporary folder, so that
// the file code meets what a drive really does (Linux only). They need root
// and mount, a loop drive also losetup and the file system's mkfs; where
// something is missing, `unavailable` says what, for the test's skip. What
// they made is undone when they go, also after a set-up that stopped
// half-way.

#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>

// One file system mounted on a fresh temporary folder.
class Mount {
public:
    // `source` is the device, or "none" for a file system without one (tmpfs,
    // ramfs); `options` is mount's -o list, or empty.
    Mount(const std::string& source, const std::string& type, const std::string& options = "");
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    // Unmounts and mounts again, so that all the file system held in memory
    // is written out and forgotten. False when either step fails.
    bool remount();

    std::string unavailable; // empty when mounted
    std::string root;        // the mount point, ending in '/'

private:
    TempDir folder_;
    std::string mount_command_;
    std::string mount_point_;
    bool mounted_ = false;
};

// How a loop drive is made.
struct DriveFormat {
    std::string type = "ext2";  // mkfs.<type> makes it, mount -t <type> mounts it
    std::string mount_options;  // e.g. "data=journal"
    unsigned sector_size = 512; // the loop device's logical sector in bytes
};

// A file system of 16 MB on a loop device over an image file, mounted. The
// loop device does direct I/O on its image, as a drive has no cache of its
// own.
class LoopDrive {
public:
    explicit LoopDrive(const DriveFormat& format = {});
    ~LoopDrive();
    LoopDrive(const LoopDrive&) = delete;
    LoopDrive& operator=(const LoopDrive&) = delete;

    // Unmounts and mounts again; see Mount::remount.
    bool remount();

    // The whole medium as the device holds it now, read with O_DIRECT past
    // every cache; empty when it cannot be read.
    Bytes medium() const;

    // Stores `bytes` at `offset` of the medium behind the mounted file
    // system's back, as a reader changes its files. They go into the image:
    // the kernel refuses writes to a mounted device. False on failure.
    bool write_behind(std::uint64_t offset, const Bytes& bytes);

    // What a stick pulled out now would hold, mounted read-only: a copy of
    // the image as the device has written it so far. Nothing is synced on
    // the way, so what the mounted file system still keeps in memory is not
    // on it.
    std::unique_ptr<LoopDrive> pulled() const;

    std::string unavailable; // empty when mounted
    std::string root;        // the mounted drive's root, ending in '/'

private:
    // A copy of `image`, attached and mounted read-only.
    LoopDrive(const DriveFormat& format, const std::string& image);
    // Attaches image_ as a loop device; false, with `unavailable` said, when
    // it cannot be.
    bool attach(bool read_only);

    DriveFormat format_;
    TempDir folder_;
    std::string image_;
    std::string device_;
    std::unique_ptr<Mount> mount_;
};
