// The program's own WebView2 loader, used when no WebView2Loader.dll is installed beside it: it finds the
// installed Evergreen runtime (or an Edge preview channel) through the registry entries of Edge's updater.
#pragma once

#include <windows.h>

#include "platform/webview2/loader.hpp"

#include <optional>
#include <string>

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

HRESULT STDAPICALLTYPE builtinGetAvailableBrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);
HRESULT STDAPICALLTYPE builtinCreateEnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

} // namespace zkm::webview2
