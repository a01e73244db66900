// The reader search that "Dump" runs before anything else, on a host with
// many mounts: the Linux layer over a fixture /proc and /sys that hold 500,
// 2000 and 4000 extra mounts (snap-like loop devices, each a real block
// device in the fixture sysfs) and, last in the table, the reader's USB
// stick, whose folder holds the reader's window file. Prints the median wall
// time of the whole search for each count.
//
// Usage: drive_search_benchmark [runs]   (default 5 searches per count)
// Exit status 1 when a search does not find the reader.

#include "link/os/linux/linux_os.h"
#include "link/reader_discovery.h"
#include "link/reader_link.h"
#include "tests/support/link_state.h"
#include "tests/support/reader_simulator.h"
#include "tests/support/sys_fixture.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A host with `extra_mounts` loop mounts besides its root disk, and the
// reader's stick mounted last.
class Host {
public:
    explicit Host(int extra_mounts)
    {
        fs::create_directories(sys / "dev/block");
        std::string table = "21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                            "22 21 0:20 / /proc rw,nosuid - proc proc rw\n";
        const fs::path sata = sys / "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
        write_text(sata / "removable", "0\n");
        write_text(sata / "sda2/partition", "1\n");
        link_block(sys, sata / "sda2", "8:2");

        for (int n = 0; n < extra_mounts; ++n) {
            const std::string loop = "loop" + std::to_string(n);
            const std::string numbers = "7:" + std::to_string(n);
            table += std::to_string(100 + n) + " 21 " + numbers + " / /snap/app" +
                     std::to_string(n) + "/1 ro,nodev,relatime shared:" + std::to_string(100 + n) +
                     " - squashfs /dev/" + loop + " ro\n";
            write_text(sys / "devices/virtual/block" / loop / "removable", "0\n");
            link_block(sys, sys / "devices/virtual/block" / loop, numbers);
        }

        const fs::path usb = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-1";
        const fs::path stick = usb / "1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
        write_text(stick / "removable", "1\n");
        write_text(stick / "sdb1/partition", "1\n");
        link_block(sys, stick / "sdb1", "8:17");
        std::string mount_point = drive.root();
        mount_point.pop_back();
        table += "9000 21 8:17 / " + mount_point + " rw,nosuid,nodev - vfat /dev/sdb1 rw\n";
        write_text(proc / "self/mountinfo", table);

        write_whole(drive.path("Q-WINDOW.DMP"), sim::window_file({}));
    }

    TempDir fixtures;
    TempDir drive;
    fs::path proc = fixtures.path("proc");
    fs::path sys = fixtures.path("sys");
};

// Median wall time of `runs` whole searches, in milliseconds; negative when
// a search did not find the reader.
double median_search_ms(int extra_mounts, int runs)
{
    Host host(extra_mounts);
    os::LinuxOs system(host.proc.string(), host.sys.string());
    os::ScopedOs installed(system);

    std::vector<double> milliseconds;
    for (int run = 0; run < runs; ++run) {
        reset_reader_link();
        const auto start = std::chrono::steady_clock::now();
        const bool found = reader_open();
        const auto end = std::chrono::steady_clock::now();
        if (!found || reader_link.root != host.drive.root())
            return -1;
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    return milliseconds[milliseconds.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("Reader search with the reader's drive mounted last, median of %d\n", runs);
    for (int extra_mounts : {500, 2000, 4000}) {
        const double milliseconds = median_search_ms(extra_mounts, runs);
        if (milliseconds < 0) {
            std::printf("  %5d extra mounts: the reader was not found\n", extra_mounts);
            return 1;
        }
        std::printf("  %5d extra mounts: %10.2f ms\n", extra_mounts, milliseconds);
    }
    return 0;
}
