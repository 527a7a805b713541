// The built-in loader's environment request: the runtime's client library, its environment export, and
// the handler the runtime completes, which asks once more after a failed completion.
// A WebView2Loader.dll beside the program is always preferred to it.
#include <windows.h>

#include "platform/webview2/builtin_loader.hpp"
#include "platform/win32/library.hpp"

namespace zkm::webview2
{
namespace
{

constexpr int kInstalledRuntime = 0;
constexpr int kFixedVersionRuntime = 1;

} // namespace

RuntimeRequest::RuntimeRequest(std::optional<std::wstring> browserExecutableFolder,
                               std::optional<std::wstring> userDataFolder,
                               ICoreWebView2EnvironmentOptions* environmentOptions,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
    : m_browserExecutableFolder(std::move(browserExecutableFolder)),
      m_userDataFolder(std::move(userDataFolder)), m_options(environmentOptions), m_handler(handler)
{
}

// Every request is made from the start, the first one as the ones asked again: the runtime may have been
// updated meanwhile, into another version folder.
RuntimeAnswer RuntimeRequest::ask()
{
    RuntimeLocation runtime;
    if (HRESULT hr =
            locateRuntime(m_browserExecutableFolder ? m_browserExecutableFolder->c_str() : nullptr, runtime);
        FAILED(hr))
        return {hr, false};
    return createEnvironmentThrough(runtimeClientLibrary(runtime.versionFolder), runtime.fixedVersion, *this);
}

// Microsoft's loader answers a failed completion by making the request once more from inside it, and the
// caller hears only of that second request; a second refusal or failure is the outcome.
HRESULT STDMETHODCALLTYPE RuntimeRequest::Invoke(HRESULT result, ICoreWebView2Environment* environment)
{
    if (FAILED(result) && !m_askedAgain)
    {
        m_askedAgain = true;
        RuntimeAnswer again = ask();
        if (SUCCEEDED(again.result))
            return S_OK;
        result = again.result;
        environment = nullptr;
    }
    return m_handler ? m_handler->Invoke(result, environment) : S_OK;
}

// Microsoft's loader frees the client library once its export has returned, whatever it answered, when the
// library exports DllCanUnloadNow (which it does not call): such a library keeps itself loaded while it
// works. A library without it is never freed. Seen under Wine through the stand-in runtime's own attach and
// detach notifications, with and without that export.
RuntimeAnswer createEnvironmentThrough(const std::wstring& libraryPath, bool fixedVersion,
                                       RuntimeRequest& request)
{
    // By full path, with the library's own folder searched for what it depends on.
    win32::UniqueModule library(LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library)
        return {HRESULT_FROM_WIN32(GetLastError()), false};
    auto* create = win32::procAddress<RuntimeRequest::CreateFunction>(
        library.get(), "CreateWebViewEnvironmentWithOptionsInternal");
    if (create == nullptr)
        return {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), false};
    if (GetProcAddress(library.get(), "DllCanUnloadNow") == nullptr)
        library.release();
    HRESULT hr = create(true, fixedVersion ? kFixedVersionRuntime : kInstalledRuntime,
                        request.m_userDataFolder ? request.m_userDataFolder->c_str() : nullptr,
                        request.m_options.Get(), &request);
    return {hr, FAILED(hr)};
}

} // namespace zkm::webview2
