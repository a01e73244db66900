/*
 * Creates a uniquely named folder under the system temporary folder, with owner-only permissions,
 * and removes it with all its contents on destruction. It also provides whole-file read, write and
 * existence helpers that take UTF-8 paths.
 */
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// A name no other test process is likely to pick; create_directory settles
// the rest, since it fails on a folder that exists.
std::string candidate_name()
{
    static std::mt19937_64 random{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string name = "dumper-test-";
    std::uint64_t bits = random();
    // Uses the low 48 bits, lowest nibble first: bits ending in 0x3a give "a3" as the first two
    // digits.
    for (int i = 0; i < 12; ++i, bits >>= 4)
        name += digits[bits & 0xF];
    return name;
}

} // namespace

TempDir::TempDir()
{
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = base / candidate_name();
        std::error_code error;
        if (fs::create_directory(folder, error)) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
            // Appending an empty component adds the trailing separator that root() promises.
            root_ = (folder / "").u8string();
            return;
        }
        // A name clash returns false with no error and is retried; a real error stops the loop at
        // once.
        if (error)
            break;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    // A destructor must not throw, so removal errors are swallowed.
    std::error_code ignored;
    fs::remove_all(fs::u8path(root_), ignored);
}

std::vector<std::uint8_t> read_whole(const std::string& path)
{
    std::ifstream in(fs::u8path(path), std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_whole(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write fixture " + path);
}

bool file_exists(const std::string& path)
{
    return fs::exists(fs::u8path(path));
}
