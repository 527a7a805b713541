// The program's own WebView2 loader, used when no WebView2Loader.dll is installed beside it. It finds the
// runtime as Microsoft's loader does (checked against it by the reference tests): a fixed-version folder
// named by the caller, the environment or a policy, else the installed runtime or Edge preview channel
// that Edge's updater registered.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <wrl/client.h>

#include "platform/webview2/com_object.hpp"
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

struct RuntimeAnswer
{
    HRESULT result;
    bool refused; // the export itself returned the failure
};

// The request the runtime gets from the built-in loader, and the handler it completes. It keeps its own
// copy of every argument, so that asking again never depends on the caller's memory.
class RuntimeRequest final : public ComObject<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>
{
  public:
    // The runtime's export: Microsoft's loader calls it with checkRunningInstance true, runtimeType 0 for
    // an installed runtime and 1 for a fixed-version folder, and the caller's own options object (null
    // when there is none).
    using CreateFunction = HRESULT STDAPICALLTYPE(
        bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

    RuntimeRequest(std::optional<std::wstring> browserExecutableFolder,
                   std::optional<std::wstring> userDataFolder,
                   ICoreWebView2EnvironmentOptions* environmentOptions,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

    // One request, from the start: the runtime looked up, its client library loaded, its export called.
    RuntimeAnswer ask();

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) override;

  private:
    friend RuntimeAnswer createEnvironmentThrough(const std::wstring&, bool, RuntimeRequest&);
    ~RuntimeRequest() override = default;

    std::optional<std::wstring> m_browserExecutableFolder;
    std::optional<std::wstring> m_userDataFolder;
    Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> m_options;
    Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> m_handler;
    bool m_askedAgain = false;
};

// Loads the client library at `libraryPath`, calls its environment export with the request, and then
// frees the library when it exports DllCanUnloadNow (one that does not stays loaded for the life of the
// process), as Microsoft's loader does.
RuntimeAnswer createEnvironmentThrough(const std::wstring& libraryPath, bool fixedVersion,
                                       RuntimeRequest& request);

} // namespace zkm::webview2
