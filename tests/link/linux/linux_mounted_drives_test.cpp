// The Linux file layer on real file systems mounted for the test, where the
// machine allows it: what the reader sees of the medium, and what the tool
// sees of it.
#include "link/os/os.h"
#include "tests/support/bytes.h"
#include "tests/support/loop_drive.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// A file system puts a file's blocks at whole sectors of the medium.
constexpr std::size_t piece = 512;

} // namespace

TEST(LinuxMountedDrivesTest, ReadsSeeTheMediumAsItIsNow)
{
    struct Case {
        const char* what;
        DriveFormat format;
    } cases[] = {
        {"direct I/O with 4096-byte sectors", {"ext2", "", "", 4096}},
        // O_DIRECT opens succeed here, but the reads come from the cache.
        {"no direct I/O: ext4 with data=journal", {"ext4", "", "data=journal", 512}},
    };
    const Bytes before = random_bytes(1024, 31);
    const Bytes after = random_bytes(1024, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopDrive drive(c.format);
        if (!drive.unavailable.empty())
            GTEST_SKIP() << "no loop drive: " << drive.unavailable;
        const std::string window = drive.root + "Q-WINDOW.DMP";
        write_whole(window, before);
        // The block is home, and no journal writes it again later.
        ASSERT_TRUE(drive.remount());
        ASSERT_EQ(read_whole(window), before); // now in the cache

        // The reader changes the block behind the kernel's back; every copy
        // of it, since a journal may hold one too.
        const Bytes medium = drive.medium();
        int copies = 0;
        for (std::size_t place = 0; place + before.size() <= medium.size(); place += piece) {
            if (std::equal(before.begin(), before.end(), medium.begin() + place)) {
                ASSERT_TRUE(drive.write_behind(place, after));
                ++copies;
            }
        }
        ASSERT_GT(copies, 0);

        Bytes answer(1024);
        ASSERT_EQ(os::platform().read_file_uncached(window, 0, answer.data(), 1024), 1024);
        EXPECT_EQ(answer, after) << "an answer from the cache";
    }
}
