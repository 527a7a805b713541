#include <windows.h>

#include <string>

#include "platform/win32/library.hpp"

namespace zkm::win32
{

UniqueModule loadSystemLibrary(const wchar_t* name)
{
    UniqueModule module(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (module || GetLastError() != ERROR_INVALID_PARAMETER)
        return module;
    // A system without the restricted search flags: name the file by its full path instead.
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return UniqueModule();
    std::wstring path(folder, length);
    path += L'\\';
    path += name;
    return UniqueModule(LoadLibraryExW(path.c_str(), nullptr, 0));
}

} // namespace zkm::win32
