// The Linux file layer on real file systems mounted for the test, where the
// machine allows it: what the reader sees of the medium, and what the tool
// sees of it.
#include "link/drive_channel.h"
#include "link/os/os.h"
#include "tests/support/bytes.h"
#include "tests/support/loop_drive.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// A file system puts a file's blocks at whole sectors of the medium.
constexpr std::size_t piece = 512;

} // namespace

TEST(LinuxMountedDrivesTest, CommandsAndImagesAreOnTheMediumWhenTheCallReturns)
{
    LoopDrive drive;
    if (!drive.unavailable.empty())
        GTEST_SKIP() << "no loop drive: " << drive.unavailable;
    const std::string old_image = "old.nes";
    write_whole(drive.root + old_image, random_bytes(300, 20));
    ASSERT_TRUE(drive.remount());

    // The reader sees only its medium, and a stick may be pulled as soon as
    // the window says the image is saved: after each call, the medium is
    // read as a stick pulled out then keeps it.
    const auto expect_on_the_pulled_stick = [&](const std::string& name, const Bytes& bytes) {
        const std::unique_ptr<LoopDrive> pulled = drive.pulled();
        ASSERT_TRUE(pulled->unavailable.empty()) << pulled->unavailable;
        EXPECT_EQ(read_whole(pulled->root + name), bytes) << name << " is not on the medium";
    };
    const Bytes command = random_bytes(512, 21);
    ASSERT_EQ(os::platform().write_file(drive.root + "CMD0.CMD", command.data(), 512), 512);
    expect_on_the_pulled_stick("CMD0.CMD", command);

    const Bytes image = random_bytes(0x20010, 22);
    for (const std::string& name : {std::string("new.nes"), old_image}) {
        ASSERT_EQ(write_whole_file(drive.root + name, image.data(), 0x20010), 0x20010u) << name;
        expect_on_the_pulled_stick(name, image);
    }
}

namespace {

// The reader changes the window file on a drive of `format` behind the
// kernel's back, after the file's block is in the cache: an uncached read
// sees the change.
void expect_reads_to_see_the_medium(const DriveFormat& format)
{
    const Bytes before = random_bytes(1024, 31);
    const Bytes after = random_bytes(1024, 32);
    LoopDrive drive(format);
    if (!drive.unavailable.empty())
        GTEST_SKIP() << "no loop drive: " << drive.unavailable;
    const std::string window = drive.root + "Q-WINDOW.DMP";
    write_whole(window, before);
    // The block is home, and no journal writes it again later.
    ASSERT_TRUE(drive.remount());
    ASSERT_EQ(read_whole(window), before); // now in the cache

    // Every copy of the block, since a journal may hold one too.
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

} // namespace

TEST(LinuxMountedDrivesTest, ReadsSeeTheMediumAsItIsNowWithDirectIoOn4096ByteSectors)
{
    expect_reads_to_see_the_medium({"ext2", "", 4096});
}

TEST(LinuxMountedDrivesTest, ReadsSeeTheMediumAsItIsNowWhereTheFileSystemDoesNoDirectIo)
{
    // ext4 with data=journal: O_DIRECT opens succeed, but the reads come from
    // the cache.
    expect_reads_to_see_the_medium({"ext4", "data=journal", 512});
}

TEST(LinuxMountedDrivesTest, FileSystemThatRefusesDirectIoAtOpenIsReadThroughTheCache)
{
    Mount drive("none", "ramfs");
    if (!drive.unavailable.empty())
        GTEST_SKIP() << "no ramfs drive: " << drive.unavailable;
    const std::string window = drive.root + "Q-WINDOW.DMP";
    const Bytes file = random_bytes(8192 + 1024, 41);
    write_whole(window, file);
    int probe = ::open(window.c_str(), O_RDONLY | O_DIRECT);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "ramfs takes O_DIRECT on this system";
    }

    Bytes answer(1024);
    ASSERT_EQ(os::platform().read_file_uncached(window, 8192, answer.data(), 1024), 1024);
    EXPECT_EQ(answer, Bytes(file.begin() + 8192, file.end()));
}
