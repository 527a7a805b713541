// The WebView2 loader: Microsoft's WebView2Loader.dll when one is installed beside the program (or in the
// system folder), otherwise the program's own built-in loader.
#pragma once

#include <windows.h>

#include <string>
#include <wrl/client.h>

#include "platform/result.hpp"
#include "platform/webview2/interfaces.hpp"
#include "platform/win32/handle.hpp"

namespace zkm::webview2
{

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

    // A loader library taken from that exact path, for tests; an Error when it is no loader.
    static Result<Loader> fromLibrary(const wchar_t* path);

    HRESULT getAvailableBrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) const;

    // Starts creating an environment for the installed runtime, with no options of the caller's. An Error
    // when no loader could be called (its text says why), else the HRESULT of the call; the handler
    // then gets the outcome. What the loader is given stays alive until the handler is released.
    Result<HRESULT> createEnvironment(
        std::wstring userDataFolder,
        Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler) const;

  private:
    win32::UniqueModule m_library;
    GetVersionFunction* m_getVersion = nullptr;
    CreateEnvironmentFunction* m_createEnvironment = nullptr;
};

// The runtime counts as installed only for S_OK with a non-empty version text.
bool runtimeInstalled(const Loader& loader);

} // namespace zkm::webview2
