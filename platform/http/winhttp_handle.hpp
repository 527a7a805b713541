// Owner of a WinHTTP handle (session, connection or request).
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

} // namespace zkm::http
