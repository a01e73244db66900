/*
 * Converts between UTF-8 and UTF-16. Each direction first asks the system for the converted
 * length, then converts into a buffer of exactly that size.
 */
#include "link/os/windows/windows_text.h"

#include <windows.h>

#include <climits>

namespace os {

std::optional<std::wstring> to_utf16(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // The Win32 calls take an int length, so longer text is refused rather than cut short.
    if (text.size() > INT_MAX)
        return std::nullopt;
    const int length = static_cast<int>(text.size());
    // With MB_ERR_INVALID_CHARS, any invalid byte makes this size query return 0.
    const int wide_length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wide_length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                            wide_length) != wide_length)
        return std::nullopt;
    return wide;
}

std::string to_utf8(const wchar_t* text, std::size_t length)
{
    // Empty input, input too long for an int, and a failed conversion all give an empty string.
    if (length == 0 || length > INT_MAX)
        return std::string();
    const int wide_length = static_cast<int>(length);
    const int narrow_length =
        WideCharToMultiByte(CP_UTF8, 0, text, wide_length, nullptr, 0, nullptr, nullptr);
    if (narrow_length <= 0)
        return std::string();
    std::string narrow(static_cast<std::size_t>(narrow_length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wide_length, narrow.data(), narrow_length, nullptr,
                        nullptr);
    return narrow;
}

} // namespace os
