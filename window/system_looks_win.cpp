// The system's side of the window's looks: the app mode in the user's registry, the Windows build, and
// DWM's title bar attribute.
#include <windows.h>

#include <cwchar>

#include "platform/win32/dwm_api.hpp"
#include "platform/win32/library.hpp"
#include "window/system_looks_win.hpp"

namespace zkm
{
namespace
{

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

struct WindowsVersion
{
    std::uint32_t major = 0;
    std::uint32_t build = 0;
};

// From RtlGetVersion: GetVersionExW reports the newest Windows that the executable's manifest names,
// and the program has no manifest, so it would say Windows 8 everywhere. ntdll.dll is in every process.
WindowsVersion windowsVersion()
{
    using RtlGetVersionFunction = LONG WINAPI(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto* getVersion =
        ntdll != nullptr ? win32::procAddress<RtlGetVersionFunction>(ntdll, "RtlGetVersion") : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (getVersion == nullptr || getVersion(&info) != 0)
        return {};
    return {info.dwMajorVersion, info.dwBuildNumber};
}

} // namespace

AppTheme systemAppTheme()
{
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                     &value, &bytes) != ERROR_SUCCESS)
        return appThemeOf(std::nullopt);
    return appThemeOf(value);
}

bool isThemeChange(LPARAM lParam)
{
    // Windows names the changed area; the app mode's is "ImmersiveColorSet".
    const auto* area = reinterpret_cast<const wchar_t*>(lParam);
    return area != nullptr && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

void setDarkTitleBar(HWND window, bool dark)
{
    static const std::optional<unsigned> attribute = [] {
        WindowsVersion version = windowsVersion();
        return darkTitleBarAttribute(version.major, version.build);
    }();
    if (!attribute)
        return;
    const win32::DwmApi* dwm = win32::loadDwm();
    if (dwm == nullptr)
        return;
    BOOL value = dark ? TRUE : FALSE;
    // Refused (an attribute this build does not know): the title bar stays as the system draws it.
    (void)dwm->DwmSetWindowAttribute(window, *attribute, &value, sizeof value);
}

} // namespace zkm
