// Calls openExternal on each argument, in order, and prints one line per call: "ok" or the error text.
// Before that it opens ZKM_STRAY_FILE (when set) as an inheritable handle and publishes the handle's
// value in ZKM_STRAY_HANDLE, so the stand-in handler can tell whether it inherited it; and it removes
// the variable named by ZKM_UNSET from its own environment.
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>

#include "links/open_external.hpp"
#include "platform/win32/wide.hpp"

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    wchar_t file[MAX_PATH];
    HANDLE stray = INVALID_HANDLE_VALUE;
    if (GetEnvironmentVariableW(L"ZKM_STRAY_FILE", file, MAX_PATH) > 0)
    {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        stray = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                            OPEN_EXISTING, 0, nullptr);
        std::wstring value = std::to_wstring(reinterpret_cast<ULONG_PTR>(stray));
        SetEnvironmentVariableW(L"ZKM_STRAY_HANDLE", value.c_str());
    }
    wchar_t unset[256];
    if (GetEnvironmentVariableW(L"ZKM_UNSET", unset, 256) > 0)
        SetEnvironmentVariableW(unset, nullptr);
    int failures = 0;
    for (int i = 1; i < argc; ++i)
    {
        zkm::Result<> result = zkm::openExternal(zkm::win32::fromWide(argv[i]));
        std::printf("%s\n", result ? "ok" : result.error().message.c_str());
        failures += result ? 0 : 1;
    }
    if (stray != INVALID_HANDLE_VALUE)
        CloseHandle(stray);
    return failures;
}
