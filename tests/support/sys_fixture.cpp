/*
 * Writes the small /proc and /sys trees the Linux layer's tests read, making parent folders as
 * needed.
 */
#include "tests/support/sys_fixture.h"

#include "tests/support/temp_dir.h"

#include <vector>

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    write_whole(path.string(), std::vector<std::uint8_t>(text.begin(), text.end()));
}

void link_block(const fs::path& sys, const fs::path& device, const std::string& numbers)
{
    const fs::path links = sys / "dev/block";
    fs::create_directories(links);
    // Relative from the links folder: sys/devices/sda seen from sys/dev/block gives
    // ../../devices/sda.
    fs::create_symlink(fs::relative(device, links), links / numbers);
}
