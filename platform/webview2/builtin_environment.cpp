// The built-in loader's environment request: the runtime's client library, its environment export, and
// the options object handed to it. This cannot run against a real runtime here; it is kept small so that
// it can be checked on a Windows machine, and a WebView2Loader.dll beside the program is always preferred.
#include <windows.h>

#include <cstring>

#include "platform/webview2/builtin_loader.hpp"
#include "platform/webview2/com_object.hpp"
#include "platform/win32/library.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide.hpp"

namespace zkm::webview2
{
namespace
{

// The runtime's export, as several independent public sources describe it.
using InternalCreateFunction = HRESULT STDAPICALLTYPE(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

constexpr int kInstalledRuntime = 0;

HRESULT copyOut(const std::wstring& text, LPWSTR* value)
{
    if (value == nullptr)
        return E_POINTER;
    *value = nullptr;
    if (text.empty())
        return S_OK;
    std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *value = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (*value == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(*value, text.c_str(), bytes);
    return S_OK;
}

// The later option interfaces derive from IUnknown; answering none of them is the first version's
// behaviour, which the runtime accepts.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions>
{
  public:
    explicit EnvironmentOptions(std::wstring targetVersion) : m_targetVersion(std::move(targetVersion))
    {
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override
    {
        return copyOut(m_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override
    {
        m_arguments = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override
    {
        return copyOut(m_language, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override
    {
        m_language = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override
    {
        return copyOut(m_targetVersion, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override
    {
        m_targetVersion = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override
    {
        if (allow == nullptr)
            return E_POINTER;
        *allow = m_singleSignOn;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override
    {
        m_singleSignOn = allow;
        return S_OK;
    }

  private:
    ~EnvironmentOptions() = default;

    std::wstring m_arguments;
    std::wstring m_language;
    std::wstring m_targetVersion;
    BOOL m_singleSignOn = FALSE;
};

} // namespace

Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> makeEnvironmentOptions(
    const std::wstring& targetVersion)
{
    return makeComObject<EnvironmentOptions>(targetVersion);
}

Result<HRESULT> createEnvironmentThrough(const std::wstring& libraryPath, const std::wstring& version,
                                         PCWSTR userDataFolder,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    // By full path, with the library's own folder searched for what it depends on.
    win32::UniqueModule library(LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library)
        return fail(win32::fromWide(libraryPath) + ": " + win32::systemMessage(GetLastError()));
    auto* create = win32::procAddress<InternalCreateFunction>(library.get(),
                                                              "CreateWebViewEnvironmentWithOptionsInternal");
    if (create == nullptr)
        return fail(win32::fromWide(libraryPath) +
                    " does not export CreateWebViewEnvironmentWithOptionsInternal");
    // The engine lives in this library until the process ends.
    library.release();
    Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> options = makeEnvironmentOptions(version);
    return create(true, kInstalledRuntime, userDataFolder, options.Get(), handler);
}

} // namespace zkm::webview2
