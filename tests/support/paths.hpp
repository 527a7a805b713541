// Where the tests find the build's programs, seen from inside Wine (drive Z: is the Linux root).
#pragma once

#include <string>
#include <string_view>

namespace zkm::test
{

// A Linux path as Wine names it: "Z:" and the path with backslashes.
std::wstring windowsPathOf(std::string_view linuxPath);

// A file of the build tree, e.g. buildFile(L"tools\\record_args.exe").
std::wstring buildFile(std::wstring_view relative);

} // namespace zkm::test
