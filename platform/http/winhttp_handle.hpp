// Owners of what WinHTTP hands out: handles (session, connection or request) and the strings of its
// proxy settings, which the caller frees with GlobalFree.
#pragma once

#include <windows.h>

#include <winhttp.h>

#include "platform/win32/handle.hpp"

namespace zkm::http
{

struct InternetHandleTraits
{
    using Type = HINTERNET;
    static Type empty() noexcept
    {
        return nullptr;
    }
    static void close(Type h) noexcept
    {
        WinHttpCloseHandle(h);
    }
};

using UniqueInternet = win32::Owner<InternetHandleTraits>;

struct GlobalStringTraits
{
    using Type = wchar_t*;
    static Type empty() noexcept
    {
        return nullptr;
    }
    static void close(Type text) noexcept
    {
        GlobalFree(text);
    }
};

using UniqueGlobalString = win32::Owner<GlobalStringTraits>;

} // namespace zkm::http
