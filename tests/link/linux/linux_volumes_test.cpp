/*
 * Builds a small /proc mount table and /sys device tree inside a temporary folder and points an
 * os::LinuxOs at them. The tests then check the drive roots it lists, which roots it calls
 * removable, and how many times a reader search opens the mount table. SetUp writes mountinfo
 * first and then the sysfs disks, so every test starts from the same tree. A test that needs other
 * mounts rewrites mountinfo itself. The missing-table test builds its own LinuxOs over folders
 * that were never created.
 */
#include "link/os/linux/linux_os.h"
#include "link/reader_discovery.h"
#include "link/reader_link.h"
#include "tests/support/file_opens.h"
#include "tests/support/link_state.h"
#include "tests/support/reader_simulator.h"
#include "tests/support/sys_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A /proc and /sys in miniature: a fixed SATA disk, a USB stick with the
// removable bit, a USB disk without it and a card reader with the bit alone.
class LinuxVolumesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Mount points carry mountinfo's octal escapes (\040 space, \011 tab, \134 backslash), and
        // the roots test expects them decoded. 0:20 and 8:99 have no sysfs device, so /proc and
        // /mnt/gone have no block device behind them.
        write_text(proc / "self" / "mountinfo",
                   "21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                   "22 21 0:20 / /proc rw,nosuid - proc proc rw\n"
                   "30 21 8:17 / /media/user/MY\\040STICK rw,nosuid - vfat /dev/sdb1 rw\n"
                   "31 21 8:32 / /media/user/USB\\011DISK rw - exfat /dev/sdc rw\n"
                   "32 21 179:1 / /media/sd\\134card rw - vfat /dev/mmcblk0p1 rw\n"
                   "33 21 8:3 / /home rw - ext4 /dev/sda3 rw\n"
                   "34 21 8:99 / /mnt/gone rw - ext4 /dev/sdz rw\n");

        // The SATA disk sits under a PCI device whose subsystem link goes to bus/pci, and its
        // removable bit is 0, so / and /home must come out fixed.
        const fs::path sata = sys / "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
        link_subsystem(sys / "devices/pci0000:00/0000:00:17.0", "pci");
        add_disk(sata / "block/sda", "0", {{"sda2", "8:2"}, {"sda3", "8:3"}});

        // The stick's USB device and interface both link to bus/usb, and its disk has the
        // removable bit. Only its partition sdb1 gets the 8:17 number that the mount table uses.
        const fs::path hub1 = sys / "devices/pci0000:00/0000:00:14.0/usb1";
        link_subsystem(hub1 / "1-1", "usb");
        link_subsystem(hub1 / "1-1/1-1:1.0", "usb");
        add_disk(hub1 / "1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "1", {{"sdb1", "8:17"}});

        // sdc has the bit at 0 and no partitions, and its whole disk gets 8:32 directly. Its
        // removability can only come from the USB links above it.
        const fs::path hub2 = sys / "devices/pci0000:00/0000:00:14.0/usb2";
        link_subsystem(hub2 / "2-2", "usb");
        add_disk(hub2 / "2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block/sdc", "0", {});
        link_block(sys, hub2 / "2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block/sdc", "8:32");

        // The card reader has no subsystem links at all, so only its removable bit of 1 can make
        // it removable.
        add_disk(sys / "devices/platform/mmc0/mmc_host/mmc0/mmc0:0001/block/mmcblk0", "1",
                 {{"mmcblk0p1", "179:1"}});
    }

    // Creates the device folder and a relative subsystem symlink to sys/bus/<bus>, the link the
    // code under test follows to find a device's bus.
    void link_subsystem(const fs::path& device, const std::string& bus)
    {
        fs::create_directories(device);
        fs::create_directories(sys / "bus" / bus);
        fs::create_symlink(fs::relative(sys / "bus" / bus, device), device / "subsystem");
    }

    // Writes the disk's removable bit and gives each partition a partition file and a
    // device-number link. The whole disk gets no number here, so sdc has to be linked separately.
    void add_disk(const fs::path& disk, const std::string& removable,
                  const std::vector<std::pair<std::string, std::string>>& partitions)
    {
        write_text(disk / "removable", removable + "\n");
        for (const auto& [name, numbers] : partitions) {
            write_text(disk / name / "partition", "1\n");
            write_text(disk / name / "removable", "0\n"); // never looked at on a partition
            link_block(sys, disk / name, numbers);
        }
    }

    // Declaration order matters: system is built from proc and sys, which must be initialised
    // first, and both live inside folder.
    TempDir folder;
    fs::path proc = folder.path("proc");
    fs::path sys = folder.path("sys");
    os::LinuxOs system{proc.string(), sys.string()};
};

TEST_F(LinuxVolumesTest, RootsAreTheMountPointsInOrderWithEscapesDecoded)
{
    // Roots keep the table's order, each gets a trailing '/', and mounts without a disk are listed
    // too.
    const std::vector<std::string> expected = {
        "/", "/proc/", "/media/user/MY STICK/", "/media/user/USB\tDISK/", "/media/sd\\card/",
        "/home/", "/mnt/gone/"};
    EXPECT_EQ(system.drive_roots(), expected);
}

TEST_F(LinuxVolumesTest, RemovableBitOrUsbMakesADriveRemovable)
{
    const std::pair<std::string, bool> cases[] = {
        {"/", false},
        {"/proc/", false},
        {"/media/user/MY STICK/", true},  // partition of a USB stick with the bit
        {"/media/user/USB\tDISK/", true}, // whole USB disk without the bit
        {"/media/sd\\card/", true},       // the bit alone
        {"/home/", false},
        {"/mnt/gone/", false},            // no such block device
        {"/not/mounted/", false},
        {"/media/user/MY STICK", false},  // a root ends in '/'
    };
    for (const auto& [root, removable] : cases)
        EXPECT_EQ(system.is_removable(root), removable) << root;
}

// Mount 40 is stacked on mount 30's point, so the fixed sda3 hides the stick and the root is not
// removable.
TEST_F(LinuxVolumesTest, LaterMountOnTheSamePointHidesTheEarlier)
{
    write_text(proc / "self" / "mountinfo",
               "30 21 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
               "40 30 8:3 / /media/stick rw - ext4 /dev/sda3 rw\n");
    EXPECT_FALSE(system.is_removable("/media/stick/"));
}

// A host with thousands of mounts, the reader's stick among the last: each
// drive search reads the mount table once, and a new search sees what was
// mounted since the last one.
TEST_F(LinuxVolumesTest, EachDriveSearchReadsTheMountTableOnce)
{
    TempDir stick;
    write_whole(stick.path("Q-WINDOW.DMP"), sim::window_file({}));
    // Mount points in the table have no trailing slash, so the temporary root's final '/' is cut
    // off.
    const std::string stick_point = stick.root().substr(0, stick.root().size() - 1);

    std::string host = "21 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
    for (int n = 0; n < 2000; ++n)
        host += std::to_string(100 + n) + " 21 0:" + std::to_string(100 + n) +
                " / /run/containers/" + std::to_string(n) + " rw - overlay overlay rw\n";
    // The second table puts a fixed ext4 mount on the stick's point first and the stick's vfat
    // mount last. The reader is found only if the later line wins.
    const struct {
        std::string mounts;
        bool found;
    } searches[] = {
        {host, false},
        // Mounted over a fixed disk's mount: the later mount is the one seen.
        {"30 21 8:3 / " + stick_point + " rw - ext4 /dev/sda3 rw\n" + host + "9000 21 8:17 / " +
             stick_point + " rw - vfat /dev/sdb1 rw\n",
         true},
    };

    // Installs the fixture's LinuxOs as the platform for drive_find_reader and clears any link
    // state left by earlier tests.
    os::ScopedOs installed(system);
    reset_reader_link();
    const fs::path mountinfo = proc / "self" / "mountinfo";
    for (const auto& search : searches) {
        write_text(mountinfo, search.mounts);
        // Counts opens of mountinfo during this search only; each search must open it exactly
        // once, even with 2001 lines.
        FileOpens opens(mountinfo.string());
        EXPECT_EQ(drive_find_reader(), search.found);
        EXPECT_EQ(opens.count(), 1);
    }
    // Only the second search finds a reader, so the link's root must be the stick folder, with its
    // trailing slash.
    EXPECT_EQ(reader_link.root, stick.root());
}

TEST(LinuxVolumesMissingTest, NoMountTableGivesNoRoots)
{
    TempDir folder;
    os::LinuxOs system(folder.path("proc"), folder.path("sys"));
    EXPECT_TRUE(system.drive_roots().empty());
    EXPECT_FALSE(system.is_removable("/"));
}

} // namespace
