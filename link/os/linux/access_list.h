#pragma once
// A file's POSIX access control list, as a replacement takes it over. A file
// system without access lists is taken as one whose files have none.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// Reads the access list of the file at `path` into `list`, in the system's
// external form; empty where the file has none beyond its permission bits.
// False when it cannot be read.
bool read_access_list(const std::string& path, std::vector<std::uint8_t>& list);

// Gives the open file `list` (as read_access_list reads it), which sets its
// permission bits with it. Where the file's group is not the one the list
// was read with (`group_kept` false), the owning group's entry gives
// nothing, and others no more than that entry gave: the old group's members
// are others now. False when the list cannot be given.
bool give_access_list(int fd, const std::vector<std::uint8_t>& list, bool group_kept);

// Sets `carries` to whether the open file has an access list beyond its
// permission bits, such as one inherited from its folder's default. False
// when that cannot be told.
bool carries_access_list(int fd, bool& carries);

// Replaces the open file's access list by the permission bits `bits` alone,
// in one step. False on failure.
bool replace_access_list(int fd, mode_t bits);

} // namespace os
