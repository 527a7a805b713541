// The program's own WebView2 loader, used when no WebView2Loader.dll is installed beside it. It finds the
// runtime as Microsoft's loader does (checked against it by the reference tests): a fixed-version folder
// named by the caller, the environment or a policy, else the installed runtime or Edge preview channel
// that Edge's updater registered.
#pragma once

#include <windows.h>

#include <string>

#include "platform/webview2/interfaces.hpp"

namespace zkm::webview2
{

struct RuntimeLocation
{
    std::wstring versionFolder; // the folder holding msedgewebview2.exe
    std::wstring version;       // as GetAvailableCoreWebView2BrowserVersionString reports it
    bool fixedVersion = false;  // named by the caller, the environment or a policy
};

// S_OK and the runtime, or the failure Microsoft's loader reports (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// when there is none).
HRESULT locateRuntime(PCWSTR browserExecutableFolder, RuntimeLocation& runtime);

// The runtime's client library inside a version folder, for this process's architecture.
std::wstring runtimeClientLibrary(const std::wstring& versionFolder);

// The two loader exports the program uses, with the signatures of Microsoft's.
HRESULT STDAPICALLTYPE builtinGetAvailableBrowserVersionString(PCWSTR browserExecutableFolder,
                                                               LPWSTR* versionInfo);
HRESULT STDAPICALLTYPE
builtinCreateEnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                    ICoreWebView2EnvironmentOptions* environmentOptions,
                                    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Loads the client library at `libraryPath` (kept loaded for the life of the process) and calls its
// environment export.
HRESULT createEnvironmentThrough(const std::wstring& libraryPath, bool fixedVersion, PCWSTR userDataFolder,
                                 ICoreWebView2EnvironmentOptions* environmentOptions,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

} // namespace zkm::webview2
