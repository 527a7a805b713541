// Lexical Windows path handling: joining and cleaning, without touching the file system.
#pragma once

#include <string>
#include <string_view>

namespace zkm
{

// The shortest path naming the same file as `path` by lexical processing alone, with Windows rules:
// "/" and "\" both separate, repeated separators and "." elements go, ".." removes the element before
// it (and is dropped at a root), and every separator is written as "\". The volume ("C:" or
// "\\server\share") is kept as written. An empty result is ".".
std::string cleanPath(std::string_view path);

// `base` and `name` with one "\" between them, cleaned. Empty parts are skipped; both empty give "".
std::string joinPath(std::string_view base, std::string_view name);

} // namespace zkm
