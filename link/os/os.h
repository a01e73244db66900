#pragma once
// The one place where the reader link meets the operating system. Every
// primitive here is the thin counterpart of a few Win32 calls; the link's own
// algorithms (order of steps, counts, results) stay above this layer.
//
// Paths are byte strings as each system names its files: on Linux the bytes
// of the name as they stand on disk (the dump passes the image's name in the
// locale's encoding, as Qt and the file dialog see it); on Windows UTF-8, which
// the Windows layer turns into the system's UTF-16 names.

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// An open HID device interface. invalid_hid when an open failed.
using HidHandle = std::intptr_t;
inline constexpr HidHandle invalid_hid = -1;

// Completion event of one transfer direction (a manual-reset event on
// Windows). no_event marks an event that does not exist yet.
using Event = std::intptr_t;
inline constexpr Event no_event = 0;

// What a name stands for on disk, a link at its end not followed.
struct FileFacts {
    enum Kind {
        missing,   // nothing there (or nothing that can be looked at)
        file,      // a regular file
        directory,
        link,      // a symbolic link
        other,     // a pipe, a socket, a device: something a save never replaces
    };
    Kind kind = missing;
    // A file only: whether the user may write it (on Linux, and its access
    // control list could be read, without which a replacement cannot keep it).
    bool writable = false;
    // A file only: what a file that replaces it carries over (the permission
    // bits on Linux, the file attributes on Windows).
    std::uint32_t kept = 0;
    // A file only, Linux only: its owner and group, which a replacement keeps
    // where the user may give it them.
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // A file only, Linux only: its access control list in the system's
    // external form, empty where it has none beyond its permission bits. A
    // replacement gets it in place of the bits.
    std::vector<std::uint8_t> access_list;
    // A link only: whether the system lets this user follow it. Linux refuses
    // a link in a sticky, world-writable folder (such as /tmp) to everyone but
    // its owner, unless the folder's owner made it: another user's link there
    // must not decide where the user's files go.
    bool followable = true;
};

// Outcome of write_new_file.
struct NewFile {
    enum Status {
        not_created, // nothing was made: another name may be tried
        failed,      // made, but not complete: the caller removes it
        complete,    // every byte written and on the medium
    };
    Status status;
    // The bytes written and on the medium: all of them when complete; when
    // failed, the fewer ones where the write stopped short (a full medium),
    // 0 where the access could not be given or the bytes are not known to be
    // on the medium.
    std::uint32_t count;
};

// Outcome of one HID report transfer.
struct Transfer {
    enum Status { done, timed_out, failed };
    Status status;
    std::uint32_t count; // bytes moved, report ID byte included; only for done
};

class Os {
public:
    virtual ~Os() = default;

    // --- files ---

    // Creates the file, or empties an existing one, writes all `length` bytes
    // and closes it. The bytes have reached the medium when this returns,
    // because the reader only ever sees its medium. Only a regular file is
    // written: a name that is a symbolic link (even a dangling one) or another
    // reparse point, a folder, a pipe or a device is refused, and is neither
    // followed nor emptied. Result: -1 when the file cannot be created or is
    // refused, otherwise the number of bytes written (0 when they are not
    // known to be on the medium).
    virtual std::int64_t write_file(const std::string& path, const std::uint8_t* data,
                                    std::uint32_t length) = 0;

    // Opens an existing file shared for reading and writing, reads up to
    // `length` bytes at `offset` past the system's file cache into
    // `destination` (any alignment) and closes it, whatever the sector size
    // of the medium. Only a regular file is read, as for write_file; opening
    // never waits on a pipe or a device. Result: -1 when the file cannot be
    // opened or is refused, otherwise the number of bytes read (0 when the
    // read itself fails).
    virtual std::int64_t read_file_uncached(const std::string& path, std::uint64_t offset,
                                            std::uint8_t* destination, std::uint32_t length) = 0;

    // Moves `from` over `to`, replacing it in one step. False on failure.
    virtual bool rename_replacing(const std::string& from, const std::string& to) = 0;

    // Removes a file; a missing file is not an error.
    virtual void remove_file(const std::string& path) = 0;

    // What `path` stands for, without following a link at its end; whether
    // the user may write it is asked of the system, not worked out from the
    // bits, so that an administrator's rights count as they do for the
    // administrator's shell.
    virtual FileFacts file_facts(const std::string& path) = 0;

    // Where the link at `path` leads: the path of its target or of a later
    // link of the same chain, a relative target taken from the link's own
    // folder. False when it cannot be read.
    virtual bool read_link(const std::string& path, std::string& target) = 0;

    // The path of the file called `name` in the folder that holds `path`.
    virtual std::string path_beside(const std::string& path, const std::string& name) = 0;

    // Creates the file at `path`, which must not exist yet, for a save that
    // will replace `replaced` with it: before a byte is in it, it has the
    // replaced file's kept bits (Linux: or its access list, and no list that
    // its folder would give a new file), and its owner and group where the
    // user may give them (Linux; where the group cannot be kept, the owning
    // group gets nothing, and others no more than the old group had), and it
    // has never been open to more users than they allow. A file system that
    // refuses the bits is taken as it is when its own are no wider. When
    // `replaced` is no file, it gets the system's defaults for a new file.
    // Then writes all `length` bytes, has them reach the medium and closes it.
    // Result: not_created when the file cannot be created (nothing was);
    // failed when the bits or the access list cannot be kept, the write stops
    // short or the bytes are not synced; complete otherwise, an empty file
    // included.
    virtual NewFile write_new_file(const std::string& path, const std::uint8_t* data,
                                   std::uint32_t length, const FileFacts& replaced) = 0;

    // --- volumes ---

    // The roots of the system's drives in the system's order; every reader
    // file name starts with one. Empty when the list cannot be fetched.
    virtual std::vector<std::string> drive_roots() = 0;

    // Whether the drive with this root is removable.
    virtual bool is_removable(const std::string& root) = 0;

    // --- HID ---

    // The paths of the present HID device interfaces, in enumeration order.
    virtual std::vector<std::string> hid_interfaces() = 0;

    // Opens an interface for reading and writing, shared. invalid_hid on failure.
    virtual HidHandle hid_open(const std::string& path) = 0;

    // The device's USB vendor and product IDs. False when they cannot be read.
    virtual bool hid_attributes(HidHandle device, std::uint16_t& vendor, std::uint16_t& product) = 0;

    // Usage page and usage of the device's top-level collection. False when
    // they cannot be read.
    virtual bool hid_top_level_usage(HidHandle device, std::uint16_t& usage_page,
                                     std::uint16_t& usage) = 0;

    // A manual-reset event, signalled, for the transfers of one direction.
    virtual Event create_event() = 0;

    // Writes one report (`report[0]` is its ID) of `length` bytes, waiting at
    // most `timeout_ms`. Nothing reads `report` once this returns. A write
    // that timed out may still reach the device later (on Windows it has been
    // cancelled); a later write waits within its own time-out until it is over.
    virtual Transfer hid_write(HidHandle device, Event event, const std::uint8_t* report,
                               std::uint32_t length, std::uint32_t timeout_ms) = 0;

    // Reads one report into `report` (room for `length` bytes, report ID byte
    // first, also for devices without numbered reports), waiting at most
    // `timeout_ms`. A timed-out read has been cancelled and is over when this
    // returns: nothing writes into `report` afterwards.
    virtual Transfer hid_read(HidHandle device, Event event, std::uint8_t* report,
                              std::uint32_t length, std::uint32_t timeout_ms) = 0;

    // Closes the device without waiting for a write that is still under way.
    virtual void hid_close(HidHandle device) = 0;

    // --- errors ---

    // The calling thread's last error code, as the failing call left it.
    virtual long last_error() = 0;

    // The system's message text for an error code, UTF-8, without a trailing
    // line break; empty when the system has none.
    virtual std::string error_text(long code) = 0;
};

// This operating system's implementation.
Os& platform();

// The layer that the link calls: the platform's, unless a test installed
// another with ScopedOs.
Os& current();

// Installs `replacement` as current() for its lifetime; restores the previous
// one on destruction.
class ScopedOs {
public:
    explicit ScopedOs(Os& replacement);
    ~ScopedOs();
    ScopedOs(const ScopedOs&) = delete;
    ScopedOs& operator=(const ScopedOs&) = delete;

private:
    Os* previous_;
};

} // namespace os
