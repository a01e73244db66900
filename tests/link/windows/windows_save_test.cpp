// The image save over the Win32 layer, run under Wine in CI: a read-only
// target stays as it is, a replaced file keeps its attributes, and a save
// that does not fit on its drive leaves the old file in place.

#include "link/drive_channel.h"
#include "link/os/windows/windows_os.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_os.h"
#include "tests/support/temp_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The attributes the tests set and look at.
constexpr DWORD watched = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

const Bytes old_bytes = {'o', 'l', 'd'};
const Bytes image(0x20010, 0x4E);

std::int64_t save(const std::string& path)
{
    return write_whole_file(path, image.data(), static_cast<std::uint32_t>(image.size()));
}

DWORD attributes_of(const std::string& path)
{
    return GetFileAttributesW(fs::u8path(path).c_str());
}

void set_attributes(const std::string& path, DWORD attributes)
{
    ASSERT_TRUE(SetFileAttributesW(fs::u8path(path).c_str(), attributes));
}

std::size_t files_in(const TempDir& dir)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(fs::u8path(dir.root())), fs::directory_iterator()));
}

TEST(WindowsSaveTest, AReadOnlyTargetIsRefusedAndKeepsItsBytes)
{
    TempDir dir;
    const std::string target = dir.path("game.nes");
    write_whole(target, old_bytes);
    set_attributes(target, FILE_ATTRIBUTE_READONLY);

    EXPECT_EQ(save(target), -1);
    EXPECT_EQ(read_whole(target), old_bytes);
    EXPECT_EQ(attributes_of(target) & watched, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(files_in(dir), 1u);
    set_attributes(target, FILE_ATTRIBUTE_NORMAL); // lets the folder go
}

TEST(WindowsSaveTest, TheReplacementKeepsTheTargetsAttributes)
{
    constexpr DWORD no_file = INVALID_FILE_ATTRIBUTES;
    struct Case {
        const char* name;
        DWORD before; // no_file: there is no target yet
        DWORD after;  // of the watched ones
    } cases[] = {
        {"hidden", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
        {"hidden system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"plain", FILE_ATTRIBUTE_NORMAL, 0},
        {"new file", no_file, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string target = dir.path("game.nes");
        if (c.before != no_file) {
            write_whole(target, old_bytes);
            set_attributes(target, c.before);
        }
        EXPECT_EQ(save(target), static_cast<std::int64_t>(image.size())) << c.name;
        EXPECT_EQ(read_whole(target), image) << c.name;
        EXPECT_EQ(attributes_of(target) & watched, c.after) << c.name;
        EXPECT_EQ(files_in(dir), 1u) << c.name;
    }
}

TEST(WindowsSaveTest, ADeviceNameIsRefusedAndNothingIsMade)
{
    TempDir dir;
    wchar_t previous[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(fs::u8path(dir.root()).c_str()));
    fake::FakeOs fake;
    os::ScopedOs installed{fake};
    for (const std::string& name : {std::string("NUL"), std::string("CON"), std::string("com1"),
                                    dir.path("NUL"), dir.path("con")}) {
        EXPECT_EQ(save(name), -1) << name;
        EXPECT_EQ(files_in(dir), 0u) << name;
    }
    // Not even a temporary file was written on the way.
    EXPECT_TRUE(fake.writes.empty());
    SetCurrentDirectoryW(previous);
}

TEST(WindowsSaveTest, PathBesideTakesEitherSeparatorAndTheDrivesOwnFolder)
{
    os::WindowsOs layer;
    struct Case {
        const char* path;
        const char* beside;
    } cases[] = {
        {"C:\\games\\game.nes", "C:\\games\\t.tmp"},
        {"C:/games/game.nes", "C:/games/t.tmp"},
        {"C:\\games/sub\\game.nes", "C:\\games/sub\\t.tmp"},
        {"\\\\?\\C:\\games\\game.nes", "\\\\?\\C:\\games\\t.tmp"},
        {"\\\\server\\share\\game.nes", "\\\\server\\share\\t.tmp"},
        {"C:game.nes", "C:t.tmp"},
        {"game.nes", "t.tmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layer.path_beside(c.path, "t.tmp"), c.beside) << c.path;
}

// The drive too small for an image that scripts/test-windows.sh maps when
// it runs as root, its root named in DUMPER_WINE_SMALL_DRIVE ("Y:\"). The
// test works in a folder of its own there, made anew for each run.
class SmallDriveSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("DUMPER_WINE_SMALL_DRIVE");
        if (!root || !*root)
            GTEST_SKIP() << "DUMPER_WINE_SMALL_DRIVE names no small drive "
                            "(scripts/test-windows.sh maps one only when run as root)";
        root_ = root;
        folder_ = root_ + "save-test\\";
        fs::remove_all(fs::u8path(folder_));
        ASSERT_TRUE(fs::create_directory(fs::u8path(folder_)));
    }
    void TearDown() override
    {
        if (!folder_.empty())
            fs::remove_all(fs::u8path(folder_));
    }

    std::uint64_t free_bytes() const
    {
        ULARGE_INTEGER available;
        EXPECT_TRUE(GetDiskFreeSpaceExW(fs::u8path(root_).c_str(), &available, nullptr, nullptr));
        return available.QuadPart;
    }

    std::size_t files_in_folder() const
    {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(fs::u8path(folder_)), fs::directory_iterator()));
    }

    std::string root_;
    std::string folder_;
};

TEST_F(SmallDriveSaveTest, AnImageTheDriveCannotHoldFailsAndTheOldFileStays)
{
    const std::string target = folder_ + "game.nes";
    write_whole(target, old_bytes);
    const std::uint64_t room = free_bytes();
    ASSERT_LT(room, image.size()) << "the drive holds the whole image: nothing here stops short";

    // The medium takes part of the image (Wine stops at the drive's end and
    // reports that count) or none of it (a file system that checks for room
    // first): never more than there was room for, and never all of it.
    const std::int64_t result = save(target);
    if (result != -1) {
        EXPECT_GT(result, 0);
        EXPECT_LE(static_cast<std::uint64_t>(result), room);
    }
    EXPECT_EQ(read_whole(target), old_bytes);
    EXPECT_EQ(files_in_folder(), 1u) << "the temporary file is left on the drive";
}

} // namespace
