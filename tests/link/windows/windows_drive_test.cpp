// The drive search's primitives on a real drive letter, the removable drive
// that scripts/test-windows.sh maps.

#include "link/os/windows/windows_os.h"
#include "tests/link/windows/wine_drive_test.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Adds the real Win32 layer to WineDriveTest, whose root_ names the mapped removable drive.
class MappedDriveTest : public WineDriveTest {
protected:
    os::WindowsOs layer;
};

// Every listed root has the form "X:\", three characters. C: is a fixed disk and Q: names no
// drive, so both report as not removable.
TEST_F(MappedDriveTest, TheDriveIsListedAndRemovable)
{
    const std::vector<std::string> roots = layer.drive_roots();
    EXPECT_NE(std::find(roots.begin(), roots.end(), root_), roots.end());
    for (const std::string& root : roots) {
        ASSERT_EQ(root.size(), 3u) << root;
        EXPECT_EQ(root.substr(1), ":\\");
    }
    EXPECT_TRUE(layer.is_removable(root_));
    EXPECT_FALSE(layer.is_removable("C:\\")) << "Wine's C: is a fixed disk";
    EXPECT_FALSE(layer.is_removable("Q:\\")) << "no drive at all";
}

TEST_F(MappedDriveTest, FilesOnTheDriveAreWrittenAndReadBack)
{
    // 9216 bytes, the window plus its 1024-byte block at 8192, written to the drive and read back
    // through the uncached path.
    Bytes window = random_bytes(9216, 1);
    window[8192] = 'N';
    const std::string path = root_ + "Q-WINDOW.DMP";
    ASSERT_EQ(layer.write_file(path, window.data(), 9216), 9216);

    std::vector<std::uint8_t> block(1024);
    EXPECT_EQ(layer.read_file_uncached(path, 8192, block.data(), 1024), 1024);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), window.begin() + 8192));

    // A rewrite by the reader between two reads is seen by the second.
    window[8192] = 'G';
    ASSERT_EQ(layer.write_file(path, window.data(), 9216), 9216);
    EXPECT_EQ(layer.read_file_uncached(path, 8192, block.data(), 1), 1);
    EXPECT_EQ(block[0], 'G');
}

} // namespace
