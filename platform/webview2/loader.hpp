// The WebView2 loader: Microsoft's WebView2Loader.dll when one is installed beside the program (or in the
// system folder), otherwise the program's own built-in loader.
#pragma once

#include <windows.h>

#include "platform/win32/handle.hpp"

// The engine's interfaces are declared in platform/webview2/interfaces.hpp; pointers need no more.
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace zkm::webview2
{

using GetVersionFunction = HRESULT STDAPICALLTYPE(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);
using CreateEnvironmentFunction = HRESULT STDAPICALLTYPE(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

class Loader
{
  public:
    // Looks for the loader library once. Only the executable's folder and the system folder are
    // searched, so a WebView2Loader.dll in the current directory or on PATH is never loaded.
    static Loader find();

    // True when Microsoft's loader library is in use rather than the built-in one.
    bool isLibrary() const noexcept
    {
        return static_cast<bool>(m_library);
    }

    HRESULT getAvailableBrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) const;
    HRESULT createEnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                         ICoreWebView2EnvironmentOptions* environmentOptions,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

  private:
    win32::UniqueModule m_library;
    GetVersionFunction* m_getVersion = nullptr;
    CreateEnvironmentFunction* m_createEnvironment = nullptr;
};

// The runtime counts as installed only for S_OK with a non-empty version text.
bool runtimeInstalled(const Loader& loader);

} // namespace zkm::webview2
