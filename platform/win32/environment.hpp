// The process environment, read through the wide-character API.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zkm::win32
{

// Nullopt when the variable is not set (or its name cannot be converted).
std::optional<std::string> environmentVariable(std::string_view name);

} // namespace zkm::win32
