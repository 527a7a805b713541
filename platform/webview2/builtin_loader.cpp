// Finding the runtime the way Microsoft's WebView2Loader.dll does, as observed under Wine with its
// version 1.0.2903.40 on stand-in runtimes (see the reference tests):
// - A fixed-version folder comes from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, else from the caller, else from
//   the BrowserExecutableFolder policy; its version is the file version of its client library.
// - Otherwise the channels are tried in the order WebView2 Runtime, Beta, Dev, Canary, Internal (reversed
//   when the release channel preference is 1). A channel counts when the updater's ClientState entry
//   (per machine in the 32-bit view, then per user) names a version folder whose name is a version and
//   which holds the client library. The updater's "pv" values are not read.
// - Policies live under HKLM, then HKCU, Software\Policies\Microsoft\Edge\WebView2\<name>, in a value
//   named after the executable or "*" ("*" is not applied for UserDataFolder); an environment variable
//   overrides them. The user data folder policy also overrides the caller's folder.
// - A request the runtime refuses is made once more from the start: the runtime is looked up again (an
//   update may have moved it), its library loaded and called. So is a request that completes with a
//   failure, from inside the completion, and the caller hears only of the second. After each call of its
//   export, the client library is freed when it exports DllCanUnloadNow, and kept loaded otherwise.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <optional>
#include <span>
#include <vector>

#include "platform/version_resource.hpp"
#include "platform/webview2/builtin_loader.hpp"
#include "platform/win32/handle.hpp"

namespace zkm::webview2
{
namespace
{

struct Channel
{
    const wchar_t* clientId; // the updater's client GUID
    const wchar_t* suffix;   // appended to the version text
};

constexpr Channel kChannels[] = {
    {L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L""},          // WebView2 Runtime (Evergreen)
    {L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", L" beta"},     // Edge Beta
    {L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L" dev"},      // Edge Dev
    {L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", L" canary"},   // Edge Canary
    {L"{BE59E8FD-089A-411B-A3B0-051D9E417818}", L" internal"}, // Edge Internal
};

std::optional<std::wstring> readString(HKEY root, const std::wstring& subKey, const wchar_t* name,
                                       DWORD flags)
{
    DWORD bytes = 0;
    if (RegGetValueW(root, subKey.c_str(), name, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(root, subKey.c_str(), name, flags, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(std::wcslen(value.c_str()));
    return value;
}

std::optional<std::wstring> environmentValue(const wchar_t* name)
{
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size <= 1)
        return std::nullopt;
    std::wstring value(size, L'\0');
    DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size)
        return std::nullopt;
    value.resize(length);
    return value;
}

std::wstring executableName()
{
    std::vector<wchar_t> path(MAX_PATH);
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) >=
           path.size())
        path.resize(path.size() * 2);
    std::wstring full(path.data(), length);
    std::size_t slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

// An administrator's setting: the environment variable, else the policy value for this executable or
// for every one ("*"), per machine before per user; text or a DWORD.
std::optional<std::wstring> setting(const wchar_t* variable, const wchar_t* policy)
{
    if (auto value = environmentValue(variable))
        return value;
    std::wstring key = std::wstring(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\") + policy;
    std::wstring executable = executableName();
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    {
        for (const wchar_t* name : {executable.c_str(), L"*"})
        {
            if (auto text = readString(root, key, name, RRF_RT_REG_SZ); text && !text->empty())
                return text;
            DWORD number = 0;
            DWORD bytes = sizeof number;
            if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &number, &bytes) ==
                ERROR_SUCCESS)
                return std::to_wstring(number);
        }
    }
    return std::nullopt;
}

// The engine's data folder: the environment's, else the policy's for this executable (per machine before
// per user; a value for every program is not applied), else the caller's.
std::optional<std::wstring> engineDataFolder(PCWSTR callersFolder)
{
    if (auto folder = environmentValue(L"WEBVIEW2_USER_DATA_FOLDER"))
        return folder;
    std::wstring key = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\UserDataFolder";
    std::wstring executable = executableName();
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    {
        if (auto folder = readString(root, key, executable.c_str(), RRF_RT_REG_SZ);
            folder && !folder->empty())
            return folder;
    }
    if (callersFolder != nullptr && callersFolder[0] != L'\0')
        return callersFolder;
    return std::nullopt;
}

bool fileExists(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring withoutTrailingSeparators(std::wstring path)
{
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

// A version folder's name is the runtime's version: numbers separated by dots.
std::optional<std::wstring> versionOfFolderName(const std::wstring& folder)
{
    std::wstring trimmed = withoutTrailingSeparators(folder);
    std::size_t slash = trimmed.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? trimmed : trimmed.substr(slash + 1);
    bool digitBefore = false;
    for (wchar_t c : name)
    {
        if (c >= L'0' && c <= L'9')
            digitBefore = true;
        else if (c == L'.' && digitBefore)
            digitBefore = false;
        else
            return std::nullopt;
    }
    if (!digitBefore)
        return std::nullopt;
    return name;
}

// The file version of a fixed-version runtime's client library, as "a.b.c.d". It is read from the
// library's version resource without version.dll: that library is not one of Windows' known DLLs, so
// importing it would let a version.dll lying beside the program load into it. The library is mapped as
// an image resource only: none of its code runs, and nothing it imports is loaded.
HRESULT fileVersion(const std::wstring& library, std::wstring& version)
{
    win32::UniqueModule module(
        LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    if (resource == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    HGLOBAL loaded = LoadResource(module.get(), resource);
    const auto* data = static_cast<const BYTE*>(loaded == nullptr ? nullptr : LockResource(loaded));
    std::size_t size = SizeofResource(module.get(), resource);
    if (data == nullptr)
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    std::optional<FixedFileVersion> fixed = fixedFileVersion(std::span(data, size));
    if (!fixed)
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    version = std::to_wstring(fixed->major) + L"." + std::to_wstring(fixed->minor) + L"." +
              std::to_wstring(fixed->build) + L"." + std::to_wstring(fixed->revision);
    return S_OK;
}

std::optional<RuntimeLocation> installedChannel(const Channel& channel)
{
    std::wstring key = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel.clientId;
    // Per machine, the updater writes into the 32-bit view of the registry.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    {
        std::optional<std::wstring> folder =
            readString(root, key, L"EBWebView", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY);
        if (!folder || folder->empty())
            continue;
        std::optional<std::wstring> version = versionOfFolderName(*folder);
        if (version && fileExists(runtimeClientLibrary(*folder)))
            return RuntimeLocation{*folder, *version + channel.suffix, false};
    }
    return std::nullopt;
}

} // namespace

std::wstring runtimeClientLibrary(const std::wstring& versionFolder)
{
    return withoutTrailingSeparators(versionFolder) + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

HRESULT locateRuntime(PCWSTR browserExecutableFolder, RuntimeLocation& runtime)
{
    std::optional<std::wstring> fixed = environmentValue(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    if (!fixed && browserExecutableFolder != nullptr && browserExecutableFolder[0] != L'\0')
        fixed = browserExecutableFolder;
    if (!fixed)
        fixed = setting(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder");
    if (fixed)
    {
        std::wstring library = runtimeClientLibrary(*fixed);
        if (!fileExists(library))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        runtime.versionFolder = *fixed;
        runtime.fixedVersion = true;
        return fileVersion(library, runtime.version);
    }

    bool previewFirst = setting(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference") == L"1";
    std::size_t count = std::size(kChannels);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (auto found = installedChannel(kChannels[previewFirst ? count - 1 - i : i]))
        {
            runtime = *found;
            return S_OK;
        }
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

HRESULT STDAPICALLTYPE builtinGetAvailableBrowserVersionString(PCWSTR browserExecutableFolder,
                                                               LPWSTR* versionInfo)
{
    if (versionInfo == nullptr)
        return E_POINTER;
    *versionInfo = nullptr;
    RuntimeLocation runtime;
    if (HRESULT hr = locateRuntime(browserExecutableFolder, runtime); FAILED(hr))
        return hr;
    std::size_t bytes = (runtime.version.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(copy, runtime.version.c_str(), bytes);
    *versionInfo = copy;
    return S_OK;
}

HRESULT STDAPICALLTYPE
builtinCreateEnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                    ICoreWebView2EnvironmentOptions* environmentOptions,
                                    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    auto request = makeComObject<RuntimeRequest>(
        browserExecutableFolder != nullptr ? std::optional<std::wstring>(browserExecutableFolder)
                                           : std::nullopt,
        engineDataFolder(userDataFolder), environmentOptions, handler);
    RuntimeAnswer answer = request->ask();
    if (answer.refused)
        answer = request->ask();
    return answer.result;
}

} // namespace zkm::webview2
