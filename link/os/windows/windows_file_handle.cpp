#include "link/os/windows/windows_file_handle.h"

#include "link/os/windows/windows_text.h"

#include <optional>

namespace os {

FileHandle::~FileHandle()
{
    if (is_open())
        CloseHandle(handle_);
}

HANDLE open_path(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                 DWORD flags)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide->c_str(), access, share, nullptr, disposition, flags, nullptr);
}

std::optional<std::uint32_t> write_flushed(const FileHandle& file, const std::uint8_t* data,
                                           std::uint32_t length)
{
    // A write that stops short (a full medium) still reports what it stored.
    DWORD written = 0;
    if (length > 0)
        WriteFile(file.get(), data, length, &written, nullptr);
    // Bytes still in the system's cache are not on the medium, and the
    // medium is all the reader (or a collector's backup) ever sees.
    if (!FlushFileBuffers(file.get()))
        return std::nullopt;
    return written;
}

} // namespace os
