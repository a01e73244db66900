/*
 * Mounts real file systems for tests by running mount, losetup and mkfs through the shell, judging
 * each step by its exit status or its printed output. A LoopDrive makes a 16 MB image file,
 * attaches it as a direct-I/O loop device, formats it and hands the device to a Mount; pulled()
 * copies that image into a second, read-only LoopDrive. A step that fails leaves its reason in
 * `unavailable` and stops there. The destructors undo only what was made, the unmount always
 * before the detach.
 */
#include "tests/support/loop_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// medium() reads exactly this many bytes and treats anything shorter as a failure.
constexpr std::uint64_t drive_size = 16 * 1024 * 1024;
// Covers every logical sector size a loop device takes.
constexpr std::size_t medium_alignment = 4096;

// True only when the command exits with status 0; its output and errors are thrown away, so a
// failure shows only as false.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Gathers standard output in 256-byte pieces, then cuts trailing newlines and spaces, so
// "/dev/loop3\n" comes back as "/dev/loop3". Empty when popen fails.
std::string output_of(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Single quotes keep a path with spaces or other shell characters as one word.
std::string in_quotes(const std::string& text)
{
    return "'" + text + "'";
}

// Lets unique_ptr give the posix_memalign buffer back with free, which that memory needs.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

Mount::Mount(const std::string& source, const std::string& type, const std::string& options)
{
    // Without root nothing is made and `root` stays empty.
    if (::geteuid() != 0) {
        unavailable = "needs root";
        return;
    }
    mount_point_ = folder_.path("mnt");
    fs::create_directory(mount_point_);
    // Kept whole so that remount() repeats the very same mount, type and options included.
    mount_command_ = "mount -t " + type + (options.empty() ? "" : " -o " + options) + " " +
                     in_quotes(source) + " " + in_quotes(mount_point_);
    // mounted_ decides whether the destructor unmounts.
    mounted_ = run(mount_command_);
    if (!mounted_) {
        unavailable = "cannot mount " + type + " (mount)";
        return;
    }
    root = mount_point_ + "/";
}

Mount::~Mount()
{
    // A file still open on the drive (a test that stopped half-way) keeps it
    // busy: then it goes as soon as that file is closed.
    if (mounted_ && !run("umount " + in_quotes(mount_point_)))
        run("umount --lazy " + in_quotes(mount_point_));
}

// When the unmount fails, mounted_ stays true; when the mount after it fails, mounted_ turns false
// and the destructor leaves the mount point alone.
bool Mount::remount()
{
    if (!run("umount " + in_quotes(mount_point_)))
        return false;
    mounted_ = run(mount_command_);
    return mounted_;
}

LoopDrive::LoopDrive(const DriveFormat& format) : format_(format)
{
    if (::geteuid() != 0) {
        unavailable = "needs root";
        return;
    }
    image_ = folder_.path("drive.img");
    // write_whole with no bytes creates the file; resize_file then grows it with zero bytes to the
    // drive's size.
    write_whole(image_, {});
    fs::resize_file(image_, drive_size);
    if (!attach(false))
        return;
    if (!run("mkfs." + format.type + " " + in_quotes(device_))) {
        unavailable = "mkfs." + format.type + " failed or is missing";
        return;
    }
    // The Mount's outcome, its failure included, becomes the drive's.
    mount_ = std::make_unique<Mount>(device_, format.type, format.mount_options);
    unavailable = mount_->unavailable;
    root = mount_->root;
}

LoopDrive::LoopDrive(const DriveFormat& format, const std::string& image) : format_(format)
{
    image_ = folder_.path("pulled.img");
    std::error_code error;
    // A copy rather than the same image, so later writes to the live drive do not reach the pulled
    // one.
    if (!fs::copy_file(image, image_, error)) {
        unavailable = "cannot copy the drive's image: " + error.message();
        return;
    }
    if (!attach(true))
        return;
    // Read-only to match the loop device that attach(true) made.
    mount_ = std::make_unique<Mount>(device_, format.type, "ro");
    unavailable = mount_->unavailable;
    root = mount_->root;
}

bool LoopDrive::attach(bool read_only)
{
    // --find takes a free loop device and --show prints its name; direct I/O and the logical
    // sector size come from format_.
    device_ = output_of("losetup --find --show --direct-io=on --sector-size " +
                        std::to_string(format_.sector_size) + (read_only ? " --read-only " : " ") +
                        in_quotes(image_) + " 2>/dev/null");
    // Success is judged by the printed name alone: an error text or nothing fails the check.
    if (device_.rfind("/dev/loop", 0) == 0)
        return true;
    device_.clear();
    unavailable = "no loop device with " + std::to_string(format_.sector_size) +
                  "-byte sectors (losetup)";
    return false;
}

std::unique_ptr<LoopDrive> LoopDrive::pulled() const
{
    // new rather than make_unique, since the constructor it calls is private.
    return std::unique_ptr<LoopDrive>(new LoopDrive(format_, image_));
}

LoopDrive::~LoopDrive()
{
    // The mount goes first, so the file system is unmounted before its device is detached.
    mount_.reset();
    // device_ is empty when attach failed or was never reached.
    if (!device_.empty())
        run("losetup --detach " + in_quotes(device_));
}

bool LoopDrive::remount()
{
    return mount_ && mount_->remount();
}

Bytes LoopDrive::medium() const
{
    // O_DIRECT needs the buffer, length and offset aligned to the device's logical sector; 4096
    // and the 16 MB size cover 512 and 4096 alike.
    int fd = ::open(device_.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0)
        return {};
    void* raw = nullptr;
    if (::posix_memalign(&raw, medium_alignment, drive_size) != 0) {
        ::close(fd);
        return {};
    }
    std::unique_ptr<std::uint8_t, FreeDeleter> buffer(static_cast<std::uint8_t*>(raw));
    std::uint64_t got = 0;
    ssize_t n;
    // pread may return fewer bytes than asked; the loop goes on from where it stopped until the
    // whole drive is read, and an error or the device's end stops it.
    while (got < drive_size &&
           (n = ::pread(fd, buffer.get() + got, drive_size - got, static_cast<off_t>(got))) > 0)
        got += static_cast<std::uint64_t>(n);
    ::close(fd);
    // A partial read gives empty, never a short medium.
    if (got != drive_size)
        return {};
    return Bytes(buffer.get(), buffer.get() + got);
}

bool LoopDrive::write_behind(std::uint64_t offset, const Bytes& bytes)
{
    // No O_TRUNC, so the image keeps its size and its other bytes.
    int fd = ::open(image_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as a failure.
    bool written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                   static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return written;
}
