// Text at the Windows boundary: UTF-8 inside the program, NUL-terminated UTF-16 for the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/utf.hpp"

namespace zkm::win32
{

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

// Nullopt for a text holding a NUL, which no NUL-terminated API can take.
inline std::optional<std::wstring> toWide(std::string_view utf8)
{
    std::optional<std::u16string> utf16 = toUtf16(utf8);
    if (!utf16)
        return std::nullopt;
    return std::wstring(utf16->begin(), utf16->end());
}

inline std::string fromWide(std::wstring_view wide)
{
    return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

} // namespace zkm::win32
