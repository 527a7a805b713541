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

RuntimeRequest::RuntimeRequest(std::optional<std::wstring> userDataFolder,
                               ICoreWebView2EnvironmentOptions* environmentOptions,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
    : m_userDataFolder(std::move(userDataFolder)), m_options(environmentOptions), m_handler(handler)
{
}

HRESULT RuntimeRequest::callRuntime()
{
    return m_create(true, m_runtimeType, m_userDataFolder ? m_userDataFolder->c_str() : nullptr,
                    m_options.Get(), this);
}

// Microsoft's loader answers a failed completion by calling the runtime's export once more from inside
// it, and the caller hears only of that second request; a second refusal or failure is the outcome.
HRESULT STDMETHODCALLTYPE RuntimeRequest::Invoke(HRESULT result, ICoreWebView2Environment* environment)
{
    if (FAILED(result) && !m_askedAgain)
    {
        m_askedAgain = true;
        HRESULT again = callRuntime();
        if (SUCCEEDED(again))
            return S_OK;
        result = again;
        environment = nullptr;
    }
    return m_handler ? m_handler->Invoke(result, environment) : S_OK;
}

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
    request.m_create = create;
    request.m_runtimeType = fixedVersion ? kFixedVersionRuntime : kInstalledRuntime;
    // The library stays loaded for the life of the process, also when the runtime refuses: so does
    // Microsoft's loader, which never unloads it (seen through the stand-in runtime's journal).
    library.release();
    HRESULT hr = request.callRuntime();
    return {hr, FAILED(hr)};
}

} // namespace zkm::webview2
