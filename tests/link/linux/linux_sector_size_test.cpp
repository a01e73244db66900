// Uncached reads on media whose logical sector is not 512 bytes: the sector
// size from statx or sysfs, and a real drive with 4096-byte sectors on a loop
// device where the machine allows one.
#include "link/os/linux/direct_io_alignment.h"
#include "link/os/linux/uncached_read.h"
#include "link/os/os.h"
#include "tests/support/bytes.h"
#include "tests/support/loop_drive.h"
#include "tests/support/sys_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Stores `bytes` as the file and drops its pages from the cache, as a reader
// that changes its files behind the kernel's back leaves them.
void place_uncached(const std::string& path, const Bytes& bytes)
{
    write_whole(path, bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Whether any page of the file is in the page cache.
bool any_page_cached(const std::string& path)
{
    const std::size_t size = static_cast<std::size_t>(fs::file_size(path));
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    int fd = ::open(path.c_str(), O_RDONLY);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return true;
    std::vector<unsigned char> resident((size + page - 1) / page);
    ::mincore(map, size, resident.data());
    ::munmap(map, size);
    return std::any_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
}

} // namespace

TEST(LinuxSectorSizeTest, LogicalSectorOfADiskOrOfThePartitionsDisk)
{
    TempDir sys_folder;
    const fs::path sys = fs::path(sys_folder.root()) / "sys";
    const fs::path loop = sys / "devices/virtual/block/loop0";
    const fs::path disk = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-1/host6/block/sdb";
    const fs::path mapper = sys / "devices/virtual/block/dm-0";
    write_text(loop / "queue/logical_block_size", "4096\n");
    write_text(disk / "queue/logical_block_size", "4096\n");
    write_text(disk / "sdb1/partition", "1\n");
    write_text(mapper / "queue/logical_block_size", "\n");
    for (const auto& [numbers, target] : {std::pair{"7:0", loop}, {"8:16", disk},
                                          {"8:17", disk / "sdb1"}, {"254:0", mapper}})
        link_block(sys, target, numbers);

    struct Case {
        unsigned major, minor;
        std::uint64_t size;
    } cases[] = {
        {7, 0, 4096}, {8, 16, 4096}, {8, 17, 4096}, // a partition takes its disk's
        {254, 0, 0},  {0, 45, 0},                   // unreadable; no block device (tmpfs)
    };
    for (const Case& c : cases)
        EXPECT_EQ(logical_sector_size(sys.string(), c.major, c.minor), c.size)
            << c.major << ":" << c.minor;
}

TEST(LinuxSectorSizeTest, StatxAnswerChoosesTheRead)
{
    struct Case {
        const char* what;
        std::uint32_t mask;
        std::uint32_t offset_align, memory_align;
        DirectIoAnswer::Kind kind;
        std::uint64_t offset, memory;
    } cases[] = {
        {"512-byte sectors", STATX_DIOALIGN, 512, 4, DirectIoAnswer::direct, 512, 4096},
        {"4096-byte sectors", STATX_DIOALIGN, 4096, 512, DirectIoAnswer::direct, 4096, 4096},
        {"memory beyond a page", STATX_DIOALIGN, 512, 8192, DirectIoAnswer::direct, 512, 8192},
        {"no direct I/O here", STATX_DIOALIGN, 0, 0, DirectIoAnswer::cached, 0, 0},
        {"not answered", STATX_BASIC_STATS, 0, 0, DirectIoAnswer::unknown, 0, 0},
        {"left-over figures", STATX_BASIC_STATS, 512, 512, DirectIoAnswer::unknown, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct statx status {};
        status.stx_mask = c.mask;
        status.stx_dio_offset_align = c.offset_align;
        status.stx_dio_mem_align = c.memory_align;
        const DirectIoAnswer answer = direct_io_answer(status);
        EXPECT_EQ(answer.kind, c.kind);
        if (c.kind == DirectIoAnswer::direct) {
            EXPECT_EQ(answer.alignment.offset, c.offset);
            EXPECT_EQ(answer.alignment.memory, c.memory);
        }
    }
}

TEST(LinuxSectorSizeTest, UncachedReadsOnADriveWith4096ByteSectors)
{
    // It refuses O_DIRECT reads that are aligned to 512 bytes only.
    LoopDrive drive({"ext2", "", 4096});
    if (!drive.unavailable.empty())
        GTEST_SKIP() << "no 4096-byte drive to try: " << drive.unavailable;

    const std::string window = drive.root + "Q-WINDOW.DMP";
    const Bytes file = random_bytes(8192 + 1024 + 100, 6);
    struct stat status {};
    ASSERT_EQ(::stat(drive.root.c_str(), &status), 0);
    EXPECT_EQ(logical_sector_size("/sys", major(status.st_dev), minor(status.st_dev)), 4096u);

    // The dump's reads (the information block, an answer, a memory chunk)
    // and ones that start and end inside a sector.
    struct Case {
        std::uint64_t offset;
        std::uint32_t length;
        std::int64_t result;
    } cases[] = {
        {8192, 1024, 1024}, {0, 1024, 1024}, {0, 2048, 2048},   {1, 1023, 1023},
        {4095, 2, 2},       {4000, 5000, 5000}, {9200, 1024, 116}, {0, 20000, 9316},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        place_uncached(window, file);
        Bytes answer(c.length + 1, 0xEE);
        ASSERT_EQ(os::platform().read_file_uncached(window, c.offset, answer.data() + 1, c.length),
                  c.result);
        EXPECT_TRUE(std::equal(answer.begin() + 1, answer.begin() + 1 + c.result,
                               file.begin() + c.offset));
        EXPECT_FALSE(any_page_cached(window)) << "read through the cache, not past it";
    }

    // Told the wrong sector size, a direct read is refused by the drive and
    // the file is read through the cache instead, without stale pages.
    place_uncached(window, file);
    int fd = ::open(window.c_str(), O_RDONLY | O_DIRECT);
    ASSERT_GE(fd, 0);
    Bytes answer(1024);
    EXPECT_EQ(read_direct(fd, 8192, answer.data(), 1024, {512, 4096}), 1024);
    ::close(fd);
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), file.begin() + 8192));
}
