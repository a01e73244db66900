// The drive search through the real Linux layer, on a drive whose files are
// not what a reader's are.
#include "link/reader_discovery.h"
#include "link/reader_link.h"
#include "tests/support/fake_os.h"
#include "tests/support/file_opens.h"
#include "tests/support/link_state.h"
#include "tests/support/loop_drive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

TEST(LinuxDriveSearchTest, WindowFileThatIsADeviceIsNeverOpened)
{
    // A file system of its own: the temporary folder may be mounted nodev,
    // where no device node opens anyway.
    Mount drive("none", "tmpfs");
    if (!drive.unavailable.empty())
        GTEST_SKIP() << "no drive that holds device nodes: " << drive.unavailable;
    const std::string window = drive.root + "Q-WINDOW.DMP";
    // /dev/null's numbers: opening it would be harmless, but seen.
    ASSERT_EQ(::mknod(window.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    reset_reader_link();
    fake::FakeOs system;
    system.drives = {{drive.root, true}};
    os::ScopedOs scoped(system);
    FileOpens opens(window);

    EXPECT_FALSE(reader_open());
    EXPECT_EQ(opens.count(), 0) << "the device's driver was asked to open it";
    EXPECT_EQ(reader_link.name, std::wstring());
    EXPECT_TRUE(system.writes.empty());
    struct stat status {};
    ASSERT_EQ(::lstat(window.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}
