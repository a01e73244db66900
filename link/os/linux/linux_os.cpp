/*
 * Builds the Linux layer with its /proc and /sys roots, hands out one shared instance through
 * platform(), and reports the thread's errno and its standard message text.
 */
#include "link/os/linux/linux_os.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace os {

LinuxOs::LinuxOs(std::string proc_root, std::string sys_root)
    : proc_root_(std::move(proc_root)), sys_root_(std::move(sys_root))
{
}

Os& platform()
{
    static LinuxOs instance;
    return instance;
}

long LinuxOs::last_error()
{
    return errno;
}

std::string LinuxOs::error_text(long code)
{
    return std::strerror(static_cast<int>(code));
}

} // namespace os
