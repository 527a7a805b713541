// Choosing the WebView2 loader, and the environment request made through it.
#include <windows.h>

#include "platform/webview2/builtin_loader.hpp"
#include "platform/webview2/com_object.hpp"
#include "platform/webview2/loader.hpp"
#include "platform/win32/library.hpp"
#include "platform/win32/system_error.hpp"

namespace zkm::webview2
{

Loader Loader::find()
{
    Loader loader;
    win32::UniqueModule library(LoadLibraryExW(
        L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (library)
    {
        auto* getVersion = win32::procAddress<GetVersionFunction>(
            library.get(), "GetAvailableCoreWebView2BrowserVersionString");
        auto* createEnvironment = win32::procAddress<CreateEnvironmentFunction>(
            library.get(), "CreateCoreWebView2EnvironmentWithOptions");
        // A library of that name that lacks the function is not a loader.
        if (getVersion != nullptr)
        {
            loader.m_library = std::move(library);
            loader.m_getVersion = getVersion;
            loader.m_createEnvironment = createEnvironment;
            return loader;
        }
    }
    loader.m_getVersion = &builtinGetAvailableBrowserVersionString;
    loader.m_createEnvironment = &builtinCreateEnvironmentWithOptions;
    return loader;
}

HRESULT Loader::getAvailableBrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) const
{
    return m_getVersion(browserExecutableFolder, versionInfo);
}

Result<Loader> Loader::fromLibrary(const wchar_t* path)
{
    win32::UniqueModule library(LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library)
        return fail(win32::systemMessage(GetLastError()));
    Loader loader;
    loader.m_getVersion =
        win32::procAddress<GetVersionFunction>(library.get(), "GetAvailableCoreWebView2BrowserVersionString");
    loader.m_createEnvironment = win32::procAddress<CreateEnvironmentFunction>(
        library.get(), "CreateCoreWebView2EnvironmentWithOptions");
    if (loader.m_getVersion == nullptr)
        return fail("not a WebView2 loader");
    loader.m_library = std::move(library);
    return loader;
}

namespace
{

// The handler a loader gets: it owns the arguments of the request. A loader may read them again after
// the call has returned (Microsoft's asks the runtime once more, with the caller's own pointers, when the
// first completion fails), and it holds its handler until the completion has run.
class KeptRequest final : public ComObject<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>
{
  public:
    KeptRequest(std::wstring userDataFolder,
                Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler)
        : m_userDataFolder(std::move(userDataFolder)), m_handler(std::move(handler))
    {
    }

    PCWSTR userDataFolder() const noexcept
    {
        return m_userDataFolder.c_str();
    }

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) override
    {
        return m_handler->Invoke(result, environment);
    }

  private:
    ~KeptRequest() override = default;

    const std::wstring m_userDataFolder;
    Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> m_handler;
};

} // namespace

Result<HRESULT> Loader::createEnvironment(
    std::wstring userDataFolder,
    Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler) const
{
    if (m_createEnvironment == nullptr)
        return fail("WebView2Loader.dll does not export CreateCoreWebView2EnvironmentWithOptions");
    auto request = makeComObject<KeptRequest>(std::move(userDataFolder), std::move(handler));
    // No browser folder and no options: nothing else needs to outlive the call.
    return m_createEnvironment(nullptr, request->userDataFolder(), nullptr, request.Get());
}

bool runtimeInstalled(const Loader& loader)
{
    win32::UniqueCoTaskMemString version;
    HRESULT hr = loader.getAvailableBrowserVersionString(nullptr, version.put());
    return hr == S_OK && version && version.get()[0] != L'\0';
}

} // namespace zkm::webview2
