#include <windows.h>

#include "platform/win32/folders.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide.hpp"

namespace zkm::win32
{
namespace
{

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// INVALID_FILE_ATTRIBUTES when nothing of that name exists (or it cannot be examined).
DWORD attributes(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str());
}

bool isFolder(DWORD attrs)
{
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<> createWide(const std::wstring& path)
{
    DWORD attrs = attributes(path);
    if (isFolder(attrs))
        return {};
    if (attrs != INVALID_FILE_ATTRIBUTES)
        return fail("mkdir " + fromWide(path) + ": not a directory");

    // The parent first: everything before the last element, without its trailing separators.
    std::size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1]))
        --end;
    while (end > 0 && !isSeparator(path[end - 1]))
        --end;
    while (end > 0 && isSeparator(path[end - 1]))
        --end;
    // A bare drive ("C:") or nothing at all needs no creating.
    bool driveOnly = end == 2 && path[1] == L':';
    if (end > 0 && !driveOnly)
    {
        Result<> parent = createWide(path.substr(0, end));
        if (!parent)
            return parent;
    }

    if (CreateDirectoryW(path.c_str(), nullptr))
        return {};
    DWORD error = GetLastError();
    // Another instance may have created it meanwhile.
    if (isFolder(attributes(path)))
        return {};
    return fail("mkdir " + fromWide(path) + ": " + systemMessage(error));
}

} // namespace

Result<> createFolders(std::string_view path)
{
    std::optional<std::wstring> wide = toWide(path);
    if (!wide || wide->empty())
        return fail("mkdir: invalid path");
    return createWide(*wide);
}

} // namespace zkm::win32
