/*
 * Lists the system's drive roots and tells whether a given root is a removable drive.
 */
#include "link/os/windows/windows_os.h"

#include "link/os/windows/windows_text.h"

#include <windows.h>

#include <cwchar>

namespace os {

std::vector<std::string> WindowsOs::drive_roots()
{
    // Room for all 26 drive letters ("X:\" and a NUL each) and the final NUL.
    wchar_t list[260] = {};
    // Asking for 259 keeps list[259] a NUL; a result above 259 is the size needed, and it gives no
    // roots.
    const DWORD stored = GetLogicalDriveStringsW(259, list);
    if (stored == 0 || stored > 259)
        return {};
    std::vector<std::string> roots;
    // Roots are NUL-separated and end with an empty one: "C:\", NUL, "D:\", NUL, NUL yields two
    // roots, with position stepping by 4 each time.
    for (DWORD position = 0; position < stored && list[position] != L'\0';) {
        const std::size_t length = wcsnlen(list + position, stored - position);
        roots.push_back(to_utf8(list + position, length));
        position += static_cast<DWORD>(length) + 1;
    }
    return roots;
}

bool WindowsOs::is_removable(const std::string& root)
{
    const std::optional<std::wstring> wide = to_utf16(root);
    return wide && GetDriveTypeW(wide->c_str()) == DRIVE_REMOVABLE;
}

} // namespace os
