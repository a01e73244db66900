#pragma once
// The layer takes and gives UTF-8; Win32's wide calls take UTF-16.

#include <optional>
#include <string>

namespace os {

// UTF-16 form of UTF-8 text; nothing when the text is not valid UTF-8, so
// that a garbled path never names some other file.
std::optional<std::wstring> to_utf16(const std::string& text);

// UTF-8 form of `length` UTF-16 characters.
std::string to_utf8(const wchar_t* text, std::size_t length);

} // namespace os
