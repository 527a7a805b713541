// A winhttp.dll to plant beside a program: it records that it was loaded, in a file beside itself
// ("winhttp.dll.loaded"), and does nothing else.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    std::wstring marker(path, length);
    marker += L".loaded";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return TRUE;
}

// The one function a program may import from it, for the test that shows a static import finds it.
extern "C" __declspec(dllexport) BOOL WINAPI WinHttpCheckPlatform()
{
    return FALSE;
}
