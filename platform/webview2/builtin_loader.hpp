// The program's own WebView2 loader, used when no WebView2Loader.dll is installed beside it: it finds the
// installed Evergreen runtime (or an Edge preview channel) through the registry entries of Edge's updater.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <wrl/client.h>

#include "platform/result.hpp"
#include "platform/webview2/interfaces.hpp"

namespace zkm::webview2
{

struct InstalledRuntime
{
    std::wstring version;
    std::wstring clientId; // the updater's client GUID of the channel, in braces
    bool perMachine = false;
};

// The first installed channel in the order runtime, Beta, Dev, Canary; per machine before per user.
std::optional<InstalledRuntime> findInstalledRuntime();

// The runtime's version folder (the one holding msedgewebview2.exe): the updater's ClientState
// "EBWebView" value, else, for the Evergreen runtime, its usual install root joined with the version.
std::optional<std::wstring> runtimeVersionFolder(const InstalledRuntime& runtime);

// The runtime's client library inside a version folder, for this process's architecture.
std::wstring runtimeClientLibrary(const std::wstring& versionFolder);

HRESULT STDAPICALLTYPE builtinGetAvailableBrowserVersionString(PCWSTR browserExecutableFolder,
                                                               LPWSTR* versionInfo);

// Finds the installed runtime and starts creating an environment through its client library.
Result<HRESULT> builtinCreateEnvironment(PCWSTR userDataFolder,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Loads the client library at `libraryPath` (kept loaded for the life of the process) and calls its
// environment export with an options object naming `version` as the target version.
Result<HRESULT> createEnvironmentThrough(const std::wstring& libraryPath, const std::wstring& version,
                                         PCWSTR userDataFolder,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The options object the built-in loader hands to the runtime: every member empty, false or null
// except the target version, which the runtime insists on.
Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> makeEnvironmentOptions(
    const std::wstring& targetVersion);

} // namespace zkm::webview2
