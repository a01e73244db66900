#include "link/os/windows/windows_os.h"

#include "link/os/sector_span.h"
#include "link/os/windows/windows_file_handle.h"
#include "link/os/windows/windows_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace os {

namespace {

// A page-aligned buffer (VirtualAlloc), freed when it goes.
class AlignedBlock {
public:
    explicit AlignedBlock(std::size_t size)
        : data_(static_cast<std::uint8_t*>(
              VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)))
    {
    }
    ~AlignedBlock()
    {
        if (data_)
            VirtualFree(data_, 0, MEM_RELEASE);
    }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;

    std::uint8_t* data() const { return data_; }

private:
    std::uint8_t* data_;
};

// Whether an open handle is a plain file on a disk: not a device, not a
// folder, not a link or other reparse point opened as itself.
bool is_regular_file(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// Only a regular file counts as a file here. Whoever made the medium chose
// what else its names are: a link to one of the user's files must not be
// written through or read out. INVALID_HANDLE_VALUE when the file cannot be
// opened or is not a regular file.
HANDLE open_regular_file(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags)
{
    HANDLE file = open_path(path, access, share, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE || is_regular_file(file))
        return file;
    CloseHandle(file);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

// The logical sector size of the volume that holds `path`; 512 when it
// cannot be found.
std::uint64_t volume_sector_size(const std::string& path)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    wchar_t volume[MAX_PATH + 1];
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    if (!wide || !GetVolumePathNameW(wide->c_str(), volume, MAX_PATH + 1) ||
        !GetDiskFreeSpaceW(volume, &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                           &clusters) ||
        bytes_per_sector == 0)
        return default_sector;
    return bytes_per_sector;
}

} // namespace

std::int64_t WindowsOs::write_file(const std::string& path, const std::uint8_t* data,
                                   std::uint32_t length)
{
    FileHandle file(open_regular_file(path, GENERIC_WRITE, 0, OPEN_ALWAYS, 0));
    if (!file.is_open())
        return -1;
    // An existing file is emptied only now that it is known to be a plain file.
    if (!SetEndOfFile(file.get()))
        return -1;
    return write_flushed(file, data, length).value_or(0);
}

std::int64_t WindowsOs::read_file_uncached(const std::string& path, std::uint64_t offset,
                                           std::uint8_t* destination, std::uint32_t length)
{
    FileHandle file(open_regular_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      OPEN_EXISTING, FILE_FLAG_NO_BUFFERING));
    if (!file.is_open())
        return -1;
    if (length == 0)
        return 0;

    // Whole sectors around the asked range, read into a page-aligned bounce
    // buffer; the caller's destination may have any alignment.
    const SectorSpan span = sector_span(offset, length, volume_sector_size(path));
    if (span.start > static_cast<std::uint64_t>(INT64_MAX) || span.length > MAXDWORD)
        return 0;
    AlignedBlock bounce(static_cast<std::size_t>(span.length));
    if (!bounce.data())
        return 0;

    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(span.start);
    if (!SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN))
        return 0;
    DWORD got = 0;
    if (!ReadFile(file.get(), bounce.data(), static_cast<DWORD>(span.length), &got, nullptr))
        return 0;
    if (got <= span.skip)
        return 0;
    const std::uint64_t count = std::min<std::uint64_t>(length, got - span.skip);
    std::memcpy(destination, bounce.data() + span.skip, static_cast<std::size_t>(count));
    return static_cast<std::int64_t>(count);
}

bool WindowsOs::rename_replacing(const std::string& from, const std::string& to)
{
    const std::optional<std::wstring> wide_from = to_utf16(from);
    const std::optional<std::wstring> wide_to = to_utf16(to);
    if (!wide_from || !wide_to)
        return false;
    return MoveFileExW(wide_from->c_str(), wide_to->c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void WindowsOs::remove_file(const std::string& path)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (wide)
        DeleteFileW(wide->c_str());
}

} // namespace os
