#include "link/os/windows/windows_os.h"

#include "link/os/windows/windows_text.h"

#include <windows.h>

namespace os {

Os& platform()
{
    static WindowsOs instance;
    return instance;
}

long WindowsOs::last_error()
{
    return static_cast<long>(GetLastError());
}

std::string WindowsOs::error_text(long code)
{
    // Without IGNORE_INSERTS a message with %1-style inserts would read
    // arguments that nobody passed.
    wchar_t text[256] = {};
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, text, 256, nullptr);
    std::string utf8 = to_utf8(text, length);
    while (!utf8.empty() && (utf8.back() == '\r' || utf8.back() == '\n'))
        utf8.pop_back();
    return utf8;
}

} // namespace os
