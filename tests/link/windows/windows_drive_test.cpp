// The drive search's primitives on a real drive letter: scripts/test-windows.sh
// maps a folder of its own to a Wine drive of the removable kind and names
// its root in DUMPER_WINE_DRIVE ("X:\").

#include "link/os/windows/windows_os.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class MappedDriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("DUMPER_WINE_DRIVE");
        if (!root || !*root)
            GTEST_SKIP() << "DUMPER_WINE_DRIVE names no mapped removable drive";
        root_ = root;
    }
    void TearDown() override
    {
        for (const char* name : {"Q-WINDOW.DMP", "CMD0.CMD"})
            layer.remove_file(root_ + name);
    }

    os::WindowsOs layer;
    std::string root_;
};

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
