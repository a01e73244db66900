/*
 * Turns mountinfo text into one entry per line, keeping its third field (the device) and its fifth
 * (the mount point) with the kernel's octal escapes undone; a line with fewer than five fields is
 * skipped.
 */
#include "link/os/linux/mountinfo.h"

#include <sstream>

namespace {

bool is_octal_digit(char c)
{
    return c >= '0' && c <= '7';
}

// The kernel writes space, tab, line feed and backslash in paths as \ooo.
std::string decode_octal_escapes(const std::string& field)
{
    std::string decoded;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only a backslash with three octal digits after it is decoded: \040 gives (0 << 6) | (4
        // << 3) | 0 = 32, a space; any other backslash is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && is_octal_digit(field[i + 1]) &&
            is_octal_digit(field[i + 2]) && is_octal_digit(field[i + 3])) {
            decoded += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                         (field[i + 3] - '0'));
            i += 3;
        } else {
            decoded += field[i];
        }
    }
    return decoded;
}

} // namespace

std::vector<MountEntry> parse_mountinfo(const std::string& text)
{
    std::vector<MountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // mount ID, parent ID, MAJ:MIN, root, mount point, ...
        std::istringstream fields(line);
        std::string mount_id, parent_id, device, root, mount_point;
        if (fields >> mount_id >> parent_id >> device >> root >> mount_point)
            entries.push_back({device, decode_octal_escapes(mount_point)});
    }
    return entries;
}
