// UTF-8 <-> UTF-16 conversion, the one place where the program's texts change encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zkm
{

// UTF-8 to UTF-16. Bytes that are not valid UTF-8 become U+FFFD, one per byte. A text that holds a NUL
// character cannot be handed to a NUL-terminated API and gives nullopt.
std::optional<std::u16string> toUtf16(std::string_view utf8);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view utf16);

} // namespace zkm
