// The Win32 file primitives on a temporary folder, run under Wine in CI.

#include "link/os/windows/windows_os.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

class WindowsFilesTest : public ::testing::Test {
protected:
    os::WindowsOs layer;
    TempDir dir;
};

TEST_F(WindowsFilesTest, WriteReplacesOrRefusesAsAsked)
{
    const std::string path = dir.path("CMD0.CMD");
    const std::vector<std::uint8_t> longer = random_bytes(1024, 1);
    const std::vector<std::uint8_t> shorter(512, 0x5A);

    EXPECT_EQ(layer.write_file(path, longer.data(), 1024), 1024);
    EXPECT_EQ(layer.write_file(path, shorter.data(), 512), 512);
    EXPECT_EQ(read_whole(path), shorter) << "a replaced file keeps nothing of the old one";

    // A save's new file is made only where there is none yet.
    EXPECT_EQ(layer.write_new_file(path, longer.data(), 1024, os::FileFacts{}).status,
              os::NewFile::not_created);
    EXPECT_EQ(layer.last_error(), ERROR_FILE_EXISTS);
    EXPECT_EQ(read_whole(path), shorter);

    const std::string fresh = dir.path("image.nes");
    const os::NewFile made = layer.write_new_file(fresh, longer.data(), 1024, os::FileFacts{});
    EXPECT_EQ(made.status, os::NewFile::complete);
    EXPECT_EQ(made.count, 1024u);
    EXPECT_EQ(read_whole(fresh), longer);
    EXPECT_EQ(layer.write_new_file(dir.path("empty.nes"), nullptr, 0, os::FileFacts{}).status,
              os::NewFile::complete);

    EXPECT_EQ(layer.write_file(path, nullptr, 0), 0);
    EXPECT_TRUE(read_whole(path).empty());
}

TEST_F(WindowsFilesTest, WriteAndReadFailWhereNoFileCanBe)
{
    const std::string nowhere = dir.path("missing-folder\\CMD0.CMD");
    std::uint8_t byte = 0x42;
    EXPECT_EQ(layer.write_file(nowhere, &byte, 1), -1);
    EXPECT_EQ(layer.read_file_uncached(dir.path("Q-WINDOW.DMP"), 0, &byte, 1), -1);
    EXPECT_EQ(layer.last_error(), ERROR_FILE_NOT_FOUND) << "the failing call's error survives";
    EXPECT_EQ(byte, 0x42);
}

TEST_F(WindowsFilesTest, PathsAreUtf8)
{
    const std::string name = dir.path("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC.nes"); // "Größe €.nes"
    const std::vector<std::uint8_t> bytes = random_bytes(16, 2);
    ASSERT_EQ(layer.write_file(name, bytes.data(), 16), 16);
    const std::wstring wide_name =
        std::filesystem::u8path(dir.root()).wstring() + L"Gr\u00F6\u00DFe \u20AC.nes";
    EXPECT_NE(GetFileAttributesW(wide_name.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(read_whole(name), bytes);

    std::vector<std::uint8_t> back(16);
    EXPECT_EQ(layer.read_file_uncached(name, 0, back.data(), 16), 16);
    EXPECT_EQ(back, bytes);

    const std::string not_utf8 = dir.path("bad\xFF.nes");
    EXPECT_EQ(layer.write_file(not_utf8, bytes.data(), 16), -1);
    EXPECT_EQ(layer.read_file_uncached(not_utf8, 0, back.data(), 16), -1);
}

// Only a plain file on a disk is a reader's file: a folder or a device under
// the name is neither read nor written. (Wine can make no reparse point: it
// shows a symbolic link of the host as the file it names.)
TEST_F(WindowsFilesTest, OnlyRegularFilesAreReadOrWritten)
{
    const std::string folder = dir.path("Q-WINDOW.DMP");
    std::filesystem::create_directory(std::filesystem::u8path(folder));
    const std::string cases[] = {folder, "\\\\.\\NUL"};
    const std::vector<std::uint8_t> sector(512, 0x5A);
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        std::vector<std::uint8_t> answer(1024, 0xEE);
        EXPECT_EQ(layer.read_file_uncached(path, 0, answer.data(), 1024), -1);
        EXPECT_EQ(answer, std::vector<std::uint8_t>(1024, 0xEE));
        EXPECT_EQ(layer.write_file(path, sector.data(), 512), -1);
    }
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(folder)));
}

// Uncached reads move whole aligned sectors; what the caller gets must be
// exactly the asked bytes wherever the range and the destination lie.
TEST_F(WindowsFilesTest, UncachedReadDeliversExactlyTheAskedRange)
{
    const std::size_t file_size = 9 * 1024 + 100; // ends inside a sector
    const std::vector<std::uint8_t> content = random_bytes(file_size, 3);
    const std::string path = dir.path("DUMP.ROM");
    write_whole(path, content);

    struct Case {
        std::uint64_t offset;
        std::uint32_t length;
        std::int64_t expected;
    } cases[] = {
        {0, 1024, 1024},     {8192, 1024, 1024},   {0, 1, 1},           {1, 1, 1},
        {511, 2, 2},         {513, 1023, 1023},    {100, 4000, 4000},   {8192, 1023, 1023},
        {9000, 1024, 316},   {file_size - 1, 512, 1}, {file_size, 512, 0}, {20000, 1024, 0},
        {0, 20000, static_cast<std::int64_t>(file_size)}, {700, 0, 0},
    };
    for (const Case& c : cases) {
        // One guard byte after the range, and a destination at an odd address.
        std::vector<std::uint8_t> storage(c.length + 2, 0xEE);
        std::uint8_t* destination = storage.data() + 1;
        EXPECT_EQ(layer.read_file_uncached(path, c.offset, destination, c.length), c.expected)
            << "offset " << c.offset << " length " << c.length;
        for (std::int64_t i = 0; i < c.expected; ++i)
            ASSERT_EQ(destination[i], content[c.offset + i]) << "offset " << c.offset << " byte " << i;
        for (std::uint32_t i = static_cast<std::uint32_t>(c.expected); i < c.length + 1; ++i)
            ASSERT_EQ(destination[i], 0xEE) << "written past the delivered bytes at " << i;
        EXPECT_EQ(storage[0], 0xEE);
    }
}

TEST_F(WindowsFilesTest, UncachedReadReachesPastFourGigabytes)
{
    // A sparse file whose only data lie beyond 4 GiB: a read that loses the
    // high half of the offset finds zeros instead.
    const std::string path = dir.path("large.bin");
    const std::uint64_t beyond_4gib = (std::uint64_t{1} << 32) + 3 * 512 + 17;
    const std::vector<std::uint8_t> marker = random_bytes(600, 4);
    {
        HANDLE file = CreateFileW(std::filesystem::u8path(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD ignored = 0;
        DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(beyond_4gib);
        DWORD written = 0;
        const bool stored = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
                            WriteFile(file, marker.data(), 600, &written, nullptr) && written == 600;
        CloseHandle(file);
        ASSERT_TRUE(stored);
    }
    std::vector<std::uint8_t> back(600);
    EXPECT_EQ(layer.read_file_uncached(path, beyond_4gib, back.data(), 600), 600);
    EXPECT_EQ(back, marker);
}

TEST_F(WindowsFilesTest, RenameReplacesAndRemoveForgets)
{
    const std::string partial = dir.path("image.nes.part");
    const std::string image = dir.path("image.nes");
    write_whole(partial, {1, 2, 3});
    write_whole(image, {9});

    EXPECT_TRUE(layer.rename_replacing(partial, image));
    EXPECT_EQ(read_whole(image), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(file_exists(partial));
    EXPECT_FALSE(layer.rename_replacing(partial, image)) << "nothing left to move";

    layer.remove_file(image);
    EXPECT_FALSE(file_exists(image));
    layer.remove_file(image); // a missing file is no error
}

} // namespace
