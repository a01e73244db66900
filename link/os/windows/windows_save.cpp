#include "link/os/windows/windows_os.h"

#include "link/os/windows/windows_file_handle.h"
#include "link/os/windows/windows_text.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace os {

namespace {

// The attributes that a replacement keeps and that a new file can be
// created with. Read-only is not among them: such a target is refused.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ENCRYPTED;

// A reparse point is a link only with the symbolic-link tag; other tags
// (cloud placeholders, deduplicated files) stand for the file itself.
bool is_symbolic_link(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    // For a reparse point the search reports the tag in this field.
    return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

// Whether the system takes the name for a device: a reserved name such as
// NUL, CON or COM1, in any folder, turns into the device namespace (\\.\)
// when made a full path. Looked at without opening anything.
bool names_a_device(const std::wstring& path)
{
    const std::wstring device_namespace = L"\\\\.\\";
    const std::wstring long_path_namespace = L"\\\\?\\";
    const std::size_t prefix = device_namespace.size();
    // A caller who chose a namespace named it as it is: nothing was turned
    // into a device.
    if (path.compare(0, prefix, device_namespace) == 0 ||
        path.compare(0, prefix, long_path_namespace) == 0)
        return false;
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return false;
    std::vector<wchar_t> full(size);
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    return length > 0 && length < size &&
           std::wstring(full.data(), length).compare(0, prefix, device_namespace) == 0;
}

} // namespace

FileFacts WindowsOs::file_facts(const std::string& path)
{
    FileFacts facts;
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide)
        return facts;
    if (names_a_device(*wide)) {
        facts.kind = FileFacts::other;
        return facts;
    }
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return facts;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        facts.kind = FileFacts::directory;
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_symbolic_link(*wide)) {
        facts.kind = FileFacts::link;
    } else {
        facts.kind = FileFacts::file;
        facts.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
        facts.kept = attributes & kept_attributes;
    }
    return facts;
}

bool WindowsOs::read_link(const std::string& path, std::string& target)
{
    // Opening a link opens what the whole chain finally names; the system
    // then gives that file's own path.
    const FileHandle file(open_path(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!file.is_open())
        return false;
    std::vector<wchar_t> name(MAX_PATH);
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    DWORD length =
        GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()), flags);
    if (length >= name.size()) { // too small: the size it needs came back
        name.resize(length);
        length =
            GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()), flags);
    }
    if (length == 0 || length >= name.size())
        return false;
    target = to_utf8(name.data(), length);
    return true;
}

std::string WindowsOs::path_beside(const std::string& path, const std::string& name)
{
    const std::string::size_type separator = path.find_last_of("\\/");
    if (separator != std::string::npos)
        return path.substr(0, separator + 1) + name;
    // "C:image.nes" lies in drive C's current folder.
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2) + name;
    return name;
}

NewFile WindowsOs::write_new_file(const std::string& path, const std::uint8_t* data,
                                  std::uint32_t length, const FileFacts& replaced)
{
    const DWORD attributes = replaced.kind == FileFacts::file ? replaced.kept : FILE_ATTRIBUTE_NORMAL;
    FileHandle file(open_path(path, GENERIC_WRITE, 0, CREATE_NEW, attributes));
    if (!file.is_open())
        return {NewFile::not_created, 0};
    const std::optional<std::uint32_t> written = write_flushed(file, data, length);
    if (!written)
        return {NewFile::failed, 0};
    return {*written == length ? NewFile::complete : NewFile::failed, *written};
}

} // namespace os
