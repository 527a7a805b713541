// Owners of what WinHTTP hands out: handles (session, connection or request) and the strings of its
// proxy settings, which the caller frees with GlobalFree.
#pragma once

#include <windows.h>

#include <winhttp.h>

#include "platform/http/winhttp_api.hpp"
#include "platform/win32/handle.hpp"

namespace zkm::http
{

inline void closeInternet(HINTERNET handle) noexcept
{
    winHttp().WinHttpCloseHandle(handle);
}

using UniqueInternet = win32::Owner<win32::NullIsEmpty<HINTERNET, &closeInternet>>;
using UniqueGlobalString = win32::Owner<win32::NullIsEmpty<wchar_t*, &GlobalFree>>;

} // namespace zkm::http
