// Creating folders on the file system.
#pragma once

#include <string_view>

#include "platform/result.hpp"

namespace zkm::win32
{

// Creates the folder and every missing parent. A folder that exists already is accepted unchanged;
// a file in the way, or a location that cannot be written, is a failure.
Result<> createFolders(std::string_view path);

} // namespace zkm::win32
