/*
 * current() returns the installed override or the platform; nested ScopedOs objects restore in
 * reverse order.
 */
#include "link/os/os.h"

namespace os {

namespace {
Os* installed = nullptr;
}

Os& current()
{
    return installed ? *installed : platform();
}

ScopedOs::ScopedOs(Os& replacement) : previous_(installed)
{
    installed = &replacement;
}

ScopedOs::~ScopedOs()
{
    installed = previous_;
}

} // namespace os
