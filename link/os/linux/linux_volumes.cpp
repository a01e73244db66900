#include "link/os/linux/linux_os.h"

namespace os {

// Placeholders until the volumes primitives land.
std::vector<std::string> LinuxOs::drive_roots() { return {}; }
bool LinuxOs::is_removable(const std::string&) { return false; }

} // namespace os
