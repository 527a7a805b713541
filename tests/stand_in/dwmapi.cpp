// A dwmapi.dll that records the DWM calls a program makes, one line each ("DwmSetWindowAttribute
// ATTRIBUTE VALUE"), in the file that ZKM_DWM_LOG names; it changes nothing on screen. Wine's own
// dwmapi.dll accepts every attribute and keeps none, so the window looks test puts this one in the test
// prefix's system folder for the time of a test (tests/win/program_looks_test.cpp).
#include <windows.h>

#include <string>

namespace
{

void record(const std::string& line)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"ZKM_DWM_LOG", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    if (!IsWindow(window) || value == nullptr)
        return E_INVALIDARG;
    // The title bar attributes take a BOOL; any other size is recorded as its first byte's value.
    unsigned number = size == sizeof(BOOL) ? static_cast<unsigned>(*static_cast<const BOOL*>(value))
                                           : *static_cast<const unsigned char*>(value);
    record("DwmSetWindowAttribute " + std::to_string(attribute) + " " + std::to_string(number) + "\n");
    return S_OK;
}
