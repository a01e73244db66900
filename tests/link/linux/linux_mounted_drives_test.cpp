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
#include <cstring>
#include <string>

namespace {

// A file system puts a file's blocks at whole sectors of the medium.
constexpr std::size_t piece = 512;

// Whether each 512-byte piece of `bytes` lies at a 512-byte boundary of the
// medium, wherever the file system put the file's blocks. Random pieces do
// not turn up there by chance.
bool on_medium(const Bytes& medium, const Bytes& bytes)
{
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t size = std::min(piece, bytes.size() - at);
        bool found = false;
        for (std::size_t place = 0; !found && place + size <= medium.size(); place += piece)
            found = std::memcmp(medium.data() + place, bytes.data() + at, size) == 0;
        if (!found)
            return false;
    }
    return true;
}

} // namespace

TEST(LinuxMountedDrivesTest, CommandsAndImagesAreOnTheMediumWhenTheCallReturns)
{
    LoopDrive drive;
    if (!drive.unavailable.empty())
        GTEST_SKIP() << "no loop drive: " << drive.unavailable;

    // The reader sees only its medium; nothing here is unmounted or synced.
    const Bytes command = random_bytes(512, 21);
    ASSERT_EQ(os::platform().write_file(drive.root + "CMD0.CMD", command.data(), 512), 512);
    EXPECT_TRUE(on_medium(drive.medium(), command)) << "the reader would not see the command";

    const Bytes image = random_bytes(0x20010, 22);
    ASSERT_EQ(write_whole_file(drive.root + "game.nes", image.data(), 0x20010), 0x20010u);
    EXPECT_TRUE(on_medium(drive.medium(), image)) << "a stick pulled now loses the image";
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
