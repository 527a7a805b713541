// What a path names on the file system: its kind, and the identity of the file behind it.
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.hpp"

namespace zkm::win32
{

// Relative paths are taken from the current directory.
FileKind fileKind(const std::string& path);

// The volume serial number and file index; nullopt when the file cannot be opened or examined.
std::optional<FileId> fileId(const std::string& path);

} // namespace zkm::win32
