#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/webview2/builtin_loader.hpp"

namespace zkm::webview2
{
namespace
{

// Edge updater client GUIDs, in the order in which a runtime is looked for.
constexpr const wchar_t* kChannelClientIds[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", // WebView2 Runtime (Evergreen)
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", // Edge Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", // Edge Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", // Edge Canary
};

std::optional<std::wstring> readString(HKEY root, const std::wstring& subKey, const wchar_t* name, DWORD view)
{
    DWORD bytes = 0;
    DWORD flags = RRF_RT_REG_SZ | view;
    if (RegGetValueW(root, subKey.c_str(), name, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(root, subKey.c_str(), name, flags, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(std::wcslen(value.c_str()));
    return value;
}

// A version counts only when it is greater than 0.0.0.0: missing, empty and all-zero mean "not installed".
bool isInstalledVersion(const std::wstring& version)
{
    bool sawDigit = false;
    for (wchar_t c : version)
    {
        if (c >= L'1' && c <= L'9')
            return true;
        if (c == L'0')
            sawDigit = true;
        else if (c != L'.')
            return sawDigit; // a suffix after the numbers; all numbers so far were zero
    }
    return false;
}

} // namespace

std::optional<InstalledRuntime> findInstalledRuntime()
{
    for (const wchar_t* clientId : kChannelClientIds)
    {
        std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + clientId;
        // Per machine, the updater writes into the 32-bit view of the registry.
        if (auto version = readString(HKEY_LOCAL_MACHINE, key, L"pv", RRF_SUBKEY_WOW6432KEY);
            version && isInstalledVersion(*version))
            return InstalledRuntime{*version, clientId, true};
        if (auto version = readString(HKEY_CURRENT_USER, key, L"pv", 0);
            version && isInstalledVersion(*version))
            return InstalledRuntime{*version, clientId, false};
    }
    return std::nullopt;
}

HRESULT STDAPICALLTYPE builtinGetAvailableBrowserVersionString(PCWSTR browserExecutableFolder,
                                                               LPWSTR* versionInfo)
{
    if (versionInfo == nullptr)
        return E_POINTER;
    *versionInfo = nullptr;
    // Only the installed runtime is supported; the program never names a fixed-version folder.
    if (browserExecutableFolder != nullptr && browserExecutableFolder[0] != L'\0')
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    std::optional<InstalledRuntime> runtime = findInstalledRuntime();
    if (!runtime)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::size_t bytes = (runtime->version.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(copy, runtime->version.c_str(), bytes);
    *versionInfo = copy;
    return S_OK;
}

std::optional<std::wstring> runtimeVersionFolder(const InstalledRuntime& runtime)
{
    std::wstring key = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\" + runtime.clientId;
    HKEY root = runtime.perMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    DWORD view = runtime.perMachine ? RRF_SUBKEY_WOW6432KEY : 0;
    if (auto folder = readString(root, key, L"EBWebView", view); folder && !folder->empty())
        return folder;
    // Only the Evergreen runtime has a known install root; a preview channel must say where it is.
    if (runtime.clientId != kChannelClientIds[0])
        return std::nullopt;
    const wchar_t* base = runtime.perMachine ? L"ProgramFiles(x86)" : L"LOCALAPPDATA";
    wchar_t buffer[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(base, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::nullopt;
    return std::wstring(buffer, length) + L"\\Microsoft\\EdgeWebView\\Application\\" + runtime.version;
}

std::wstring runtimeClientLibrary(const std::wstring& versionFolder)
{
    std::wstring path = versionFolder;
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

Result<HRESULT> builtinCreateEnvironment(PCWSTR userDataFolder,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    std::optional<InstalledRuntime> runtime = findInstalledRuntime();
    if (!runtime)
        return fail("no WebView2 runtime is installed");
    std::optional<std::wstring> folder = runtimeVersionFolder(*runtime);
    if (!folder)
        return fail("the WebView2 runtime's folder is unknown");
    return createEnvironmentThrough(runtimeClientLibrary(*folder), runtime->version, userDataFolder, handler);
}

} // namespace zkm::webview2
