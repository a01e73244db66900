// The real Linux file layer on temporary folders.
#include "link/os/linux/file_descriptor.h"
#include "link/os/os.h"
#include "tests/support/bytes.h"
#include "tests/support/file_opens.h"
#include "tests/support/loop_drive.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

extern "C" void report_blocked(int)
{
    static const char text[] = "a file call blocked: the test process gives up\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(1);
}

// A file call that blocks (opening a pipe no one writes to) fails the test
// after a while instead of hanging the whole test run.
class BlockedCallGuard {
public:
    BlockedCallGuard()
    {
        std::signal(SIGALRM, report_blocked);
        ::alarm(20);
    }
    ~BlockedCallGuard() { ::alarm(0); }
};

// What a drive made to look like the reader's may hold under the names of
// its files, made by `make` at the name it is given.
struct NotAFile {
    const char* what;
    std::function<void(const std::string&)> make;
};

// Puts each of `kinds` under the names of the reader's files, in a drive of
// its own in `drives` (ending in '/'): the layer neither reads nor writes it,
// nor opens or changes it.
void expect_only_regular_files_used(const std::vector<NotAFile>& kinds, const std::string& drives)
{
    BlockedCallGuard guard;
    const Bytes sector(512, 0x5A);
    for (std::size_t n = 0; n < kinds.size(); ++n) {
        const NotAFile& kind = kinds[n];
        SCOPED_TRACE(kind.what);
        const std::string drive = drives + std::to_string(n) + "/";
        fs::create_directory(drive);
        const std::string window = drive + "Q-WINDOW.DMP";
        const std::string command = drive + "CMD1.CMD";
        kind.make(window);
        kind.make(command);
        const fs::file_type type = fs::symlink_status(window).type();
        // Neither the names nor what they lead to are opened; a dangling
        // link leads to nothing that could be watched.
        const bool watched = fs::exists(window);
        FileOpens window_opens(window);
        FileOpens command_opens(command);

        Bytes answer(1024, 0xEE);
        EXPECT_EQ(os::platform().read_file_uncached(window, 8192, answer.data(), 1024), -1);
        EXPECT_EQ(answer, Bytes(1024, 0xEE));
        EXPECT_EQ(os::platform().write_file(command, sector.data(), 512), -1);
        if (watched) {
            EXPECT_EQ(window_opens.count(), 0);
            EXPECT_EQ(command_opens.count(), 0);
        }

        EXPECT_EQ(fs::symlink_status(window).type(), type);
        EXPECT_EQ(fs::symlink_status(command).type(), type);
    }
}

} // namespace

TEST(LinuxFilesTest, OnlyRegularFilesAreReadOrWritten)
{
    TempDir home;
    const std::string local_file = home.path("notes.txt");
    const Bytes local_bytes = random_bytes(8192 + 1024, 5);
    write_whole(local_file, local_bytes);
    const std::string link_target = home.path("made-through-a-link");
    TempDir drives;
    expect_only_regular_files_used(
        {
            {"link to a local file", [&](const std::string& name) { fs::create_symlink(local_file, name); }},
            {"dangling link", [&](const std::string& name) { fs::create_symlink(link_target, name); }},
            {"named pipe", [](const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
            {"folder", [](const std::string& name) { fs::create_directory(name); }},
        },
        drives.root());
    EXPECT_EQ(read_whole(local_file), local_bytes);
    EXPECT_FALSE(file_exists(link_target));
}

TEST(LinuxFilesTest, ADeviceNodeIsNeitherReadNorWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a device node";
    // On a file system of its own where root may mount one: the temporary
    // folder may be mounted nodev, where no device node opens.
    Mount devices_open("none", "tmpfs");
    TempDir elsewhere;
    // Opening this one would be harmless, as opening /dev/null is, but it
    // would be seen.
    expect_only_regular_files_used(
        {{"device", [](const std::string& name) {
              ASSERT_EQ(::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
          }}},
        devices_open.unavailable.empty() ? devices_open.root : elsewhere.root());
}

TEST(LinuxFilesTest, UncachedReadsAtAnyOffsetIntoAnyBuffer)
{
    TempDir dir;
    const std::string path = dir.path("Q-WINDOW.DMP");
    const Bytes file = random_bytes(5000, 1);
    write_whole(path, file);
    os::Os& system = os::platform();

    struct Case {
        std::uint64_t offset;
        std::uint32_t length;
        std::int64_t result;
    } cases[] = {
        {0, 1, 1},         {1, 1, 1},          {511, 2, 2},        {513, 1000, 1000},
        {100, 4900, 4900}, {4999, 1, 1},       {4990, 100, 10},    {0, 5000, 5000},
        {512, 512, 512},   {4608, 1024, 392},  {5000, 10, 0},      {6000, 10, 0},
        {0, 0, 0},         {7, 9000, 4993},
    };
    for (std::size_t misalign : {0, 1, 3, 511}) {
        for (const Case& c : cases) {
            // Guard bytes around the destination show any write outside it.
            Bytes area(misalign + c.length + 64, 0xEE);
            std::uint8_t* destination = area.data() + misalign;
            std::int64_t got = system.read_file_uncached(path, c.offset, destination, c.length);
            ASSERT_EQ(got, c.result) << c.offset << "+" << c.length << " misaligned by " << misalign;
            EXPECT_TRUE(std::equal(destination, destination + got, file.begin() + c.offset));
            EXPECT_TRUE(std::all_of(area.begin(), area.begin() + misalign,
                                    [](std::uint8_t b) { return b == 0xEE; }));
            EXPECT_TRUE(std::all_of(destination + got, area.data() + area.size(),
                                    [](std::uint8_t b) { return b == 0xEE; }));
        }
    }
}

TEST(LinuxFilesTest, LongReadsComeInSeveralPieces)
{
    TempDir dir;
    const std::string path = dir.path("DUMP.ROM");
    const Bytes file = random_bytes(4 * 1024 * 1024 + 100, 2);
    write_whole(path, file);
    const std::uint64_t offset = 1024 * 1024 + 7;
    Bytes destination(file.size());
    std::int64_t got = os::platform().read_file_uncached(path, offset, destination.data() + 1,
                                                         2 * 1024 * 1024 + 1000);
    ASSERT_EQ(got, 2 * 1024 * 1024 + 1000);
    EXPECT_TRUE(std::equal(destination.begin() + 1, destination.begin() + 1 + got,
                           file.begin() + offset));
    // To the end of a file whose size is not a multiple of the sector.
    got = os::platform().read_file_uncached(path, 5, destination.data(),
                                            static_cast<std::uint32_t>(file.size()));
    ASSERT_EQ(got, static_cast<std::int64_t>(file.size() - 5));
    EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + got, file.begin() + 5));
}

TEST(LinuxFilesTest, SeesTheFileAsItIsNow)
{
    TempDir dir;
    const std::string path = dir.path("Q-WINDOW.DMP");
    std::uint8_t answer[4];
    write_whole(path, {1, 2, 3, 4});
    ASSERT_EQ(os::platform().read_file_uncached(path, 0, answer, 4), 4);
    write_whole(path, {9, 8, 7, 6, 5});
    ASSERT_EQ(os::platform().read_file_uncached(path, 0, answer, 4), 4);
    EXPECT_EQ(Bytes(answer, answer + 4), (Bytes{9, 8, 7, 6}));
}

TEST(LinuxFilesTest, MissingFileCannotBeOpened)
{
    TempDir dir;
    std::uint8_t byte = 0;
    EXPECT_EQ(os::platform().read_file_uncached(dir.path("none"), 0, &byte, 1), -1);
}

TEST(LinuxFilesTest, WritesCreateReplaceOrRefuse)
{
    TempDir dir;
    os::Os& system = os::platform();
    const std::string path = dir.path("CMD0.CMD");
    const Bytes first = random_bytes(1024, 3);
    const Bytes second = random_bytes(512, 4);

    EXPECT_EQ(system.write_file(path, first.data(), 1024), 1024);
    EXPECT_EQ(system.write_file(path, second.data(), 512), 512);
    EXPECT_EQ(read_whole(path), second); // emptied, not overwritten in place

    // A save's new file is made only where there is none yet.
    EXPECT_EQ(system.write_new_file(path, first.data(), 1024, os::FileFacts{}).status,
              os::NewFile::not_created);
    EXPECT_EQ(read_whole(path), second);
    const os::NewFile made = system.write_new_file(dir.path("new"), first.data(), 1024, os::FileFacts{});
    EXPECT_EQ(made.status, os::NewFile::complete);
    EXPECT_EQ(made.count, 1024u);
    EXPECT_EQ(read_whole(dir.path("new")), first);
    EXPECT_EQ(system.write_new_file(dir.path("new-empty"), nullptr, 0, os::FileFacts{}).status,
              os::NewFile::complete);

    EXPECT_EQ(system.write_file(dir.path("empty"), nullptr, 0), 0);
    EXPECT_TRUE(file_exists(dir.path("empty")));
    EXPECT_EQ(system.write_file(dir.path("no/folder"), first.data(), 1), -1);
}

TEST(LinuxFilesTest, RenameReplacesAndRemoveForgetsMissingFiles)
{
    TempDir dir;
    os::Os& system = os::platform();
    write_whole(dir.path("image.tmp"), {1, 2, 3});
    write_whole(dir.path("image.nes"), {9});
    EXPECT_TRUE(system.rename_replacing(dir.path("image.tmp"), dir.path("image.nes")));
    EXPECT_EQ(read_whole(dir.path("image.nes")), (Bytes{1, 2, 3}));
    EXPECT_FALSE(file_exists(dir.path("image.tmp")));
    EXPECT_FALSE(system.rename_replacing(dir.path("image.tmp"), dir.path("image.nes")));

    system.remove_file(dir.path("image.nes"));
    EXPECT_FALSE(file_exists(dir.path("image.nes")));
    system.remove_file(dir.path("image.nes"));
}

TEST(LinuxFilesTest, DescriptorIsClosedOnce)
{
    TempDir dir;
    write_whole(dir.path("CMD0.CMD"), {1});
    write_whole(dir.path("other"), {2});
    int other = -1;
    {
        os::FileDescriptor file(::open(dir.path("CMD0.CMD").c_str(), O_RDONLY));
        ASSERT_TRUE(file.valid());
        const int number = file.get();
        EXPECT_TRUE(file.close());
        // Another thread's file may get the number at once: it is the lowest free.
        other = ::open(dir.path("other").c_str(), O_RDONLY);
        ASSERT_EQ(other, number);
    }
    EXPECT_NE(::fcntl(other, F_GETFD), -1) << "the other file was closed with it";
    ::close(other);
}
