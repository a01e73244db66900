#include "link/os/linux/linux_os.h"

namespace os {

// Placeholders until the files primitives land.
std::int64_t LinuxOs::write_file(const std::string&, const std::uint8_t*, std::uint32_t, CreateMode) { return -1; }
std::int64_t LinuxOs::read_file_uncached(const std::string&, std::uint64_t, std::uint8_t*, std::uint32_t) { return -1; }
bool LinuxOs::rename_replacing(const std::string&, const std::string&) { return false; }
void LinuxOs::remove_file(const std::string&) {}

} // namespace os
