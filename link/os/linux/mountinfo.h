#pragma once
// The mount table as /proc/<pid>/mountinfo lists it.

#include <string>
#include <vector>

struct MountEntry {
    std::string device;      // the block device's "MAJ:MIN"
    std::string mount_point; // escapes decoded
};

// The entries of a mountinfo text in its order; malformed lines are skipped.
std::vector<MountEntry> parse_mountinfo(const std::string& text);
