// Finding a program by name the way the opener does: the current directory, then "path".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/result.hpp"

namespace zkm
{

// What the lookup needs of the system.
class LookupPlatform
{
  public:
    virtual ~LookupPlatform() = default;

    // This process's environment as "NAME=value" entries, in the system's order.
    virtual std::vector<std::string> environment() = 0;
    // Relative paths are taken from the current directory.
    virtual FileKind fileKind(const std::string& path) = 0;
    // Nullopt when the file cannot be examined.
    virtual std::optional<FileId> fileId(const std::string& path) = 0;
};

// The value of the first variable named `name` in any letter case; nullopt when there is none.
std::optional<std::string> findVariable(const std::vector<std::string>& environment, std::string_view name);

// The names tried in each directory: `name` itself, then `name` with each extension of PATHEXT.
std::vector<std::string> candidateNames(std::string_view name, const std::optional<std::string>& pathExt);

// The directories of a "path" value: split at ";" outside double quotes, quotes removed, empty skipped.
std::vector<std::string> pathDirectories(std::string_view path);

// The full path of the program, or the not-found or current-directory error.
Result<std::string> lookupProgram(std::string_view name, LookupPlatform& platform);

} // namespace zkm
