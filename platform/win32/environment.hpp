// The process environment, read through the wide-character API.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zkm::win32
{

// Nullopt when the variable is not set (or its name cannot be converted).
std::optional<std::string> environmentVariable(std::string_view name);

// The whole environment block as "NAME=value" entries, in the system's order.
std::vector<std::string> environmentBlock();

// The folder Windows is installed in, as the system reports it (what SYSTEMROOT normally holds).
std::string windowsFolder();

// The system folder (System32 for this process), as the system reports it; empty when it cannot say.
std::string systemFolder();

} // namespace zkm::win32
