// Calls one WebView2 loader, Microsoft's WebView2Loader.dll or the program's built-in one, the way a test
// set-up asks, and appends what happened to the journal file named by ZKM_FAKE_RUNTIME_LOG, where the
// stand-in runtime (tests/fake_runtime) writes what reaches it. The loader comparison runs it once per
// loader and compares the journals.
//   loader_probe.exe LOADER CALL [--folder=X] [--user-data=X] [--options=none|empty|target:V|args:A]
//   LOADER: a WebView2Loader.dll path, or "builtin"; CALL: "version" or "create".
// Journal lines: "version: hr=XXXXXXXX text=..." or "create: hr=XXXXXXXX", "completed: hr=XXXXXXXX"
// when the handler is called within a few seconds, and "options asked: ..." for each call on the
// options object that the probe passes.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <objbase.h>
#include <string>
#include <wrl/client.h>

#include "platform/webview2/builtin_loader.hpp"
#include "platform/webview2/com_object.hpp"
#include "platform/webview2/handler.hpp"
#include "platform/webview2/interfaces.hpp"
#include "platform/win32/library.hpp"
#include "tests/fake_runtime/journal.hpp"

namespace
{

std::wstring hex(HRESULT hr)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"%08lx", static_cast<unsigned long>(hr));
    return text;
}

HRESULT copyOut(const std::wstring& text, LPWSTR* value)
{
    std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *value = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    std::memcpy(*value, text.c_str(), bytes);
    return S_OK;
}

// An options object that notes every question put to it.
class RecordingOptions final : public zkm::webview2::ComObject<ICoreWebView2EnvironmentOptions>
{
  public:
    RecordingOptions(std::wstring target, std::wstring arguments)
        : m_target(std::move(target)), m_arguments(std::move(arguments))
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        HRESULT hr = ComObject::QueryInterface(iid, object);
        wchar_t text[64];
        StringFromGUID2(iid, text, 64);
        zkm::test::appendJournal(std::wstring(L"options asked: QueryInterface ") + text +
                                 (SUCCEEDED(hr) ? L" yes" : L" no"));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override
    {
        return answer(L"AdditionalBrowserArguments", m_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override
    {
        return answer(L"Language", L"", value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override
    {
        return answer(L"TargetCompatibleBrowserVersion", m_target, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override
    {
        zkm::test::appendJournal(L"options asked: AllowSingleSignOnUsingOSPrimaryAccount -> 0");
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override
    {
        return E_NOTIMPL;
    }

  private:
    ~RecordingOptions() = default;
    HRESULT answer(const wchar_t* name, const std::wstring& text, LPWSTR* value)
    {
        zkm::test::appendJournal(std::wstring(L"options asked: ") + name + L" -> " + text);
        return copyOut(text, value);
    }
    std::wstring m_target;
    std::wstring m_arguments;
};

std::wstring argument(int argc, wchar_t** argv, const wchar_t* prefix, const wchar_t* fallback)
{
    std::wstring start = prefix;
    for (int i = 3; i < argc; ++i)
        if (std::wstring(argv[i]).starts_with(start))
            return argv[i] + start.size();
    return fallback;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring loader = argv[1];
    std::wstring call = argv[2];
    zkm::webview2::GetVersionFunction* getVersion = &zkm::webview2::builtinGetAvailableBrowserVersionString;
    zkm::webview2::CreateEnvironmentFunction* create = &zkm::webview2::builtinCreateEnvironmentWithOptions;
    if (loader != L"builtin")
    {
        HMODULE library = LoadLibraryW(loader.c_str());
        if (library == nullptr)
            return 3;
        getVersion = zkm::win32::procAddress<zkm::webview2::GetVersionFunction>(
            library, "GetAvailableCoreWebView2BrowserVersionString");
        create = zkm::win32::procAddress<zkm::webview2::CreateEnvironmentFunction>(
            library, "CreateCoreWebView2EnvironmentWithOptions");
    }
    // "(null)" for an absent argument.
    std::wstring folderText = argument(argc, argv, L"--folder=", L"(null)");
    PCWSTR folder = folderText == L"(null)" ? nullptr : folderText.c_str();
    if (call == L"version")
    {
        LPWSTR version = nullptr;
        HRESULT hr = getVersion(folder, &version);
        zkm::test::appendJournal(L"version: hr=" + hex(hr) + L" text=" +
                                 (version != nullptr ? version : L"(null)"));
        CoTaskMemFree(version);
        return 0;
    }
    std::wstring userDataText = argument(argc, argv, L"--user-data=", L"(null)");
    PCWSTR userData = userDataText == L"(null)" ? nullptr : userDataText.c_str();
    std::wstring optionsText = argument(argc, argv, L"--options=", L"none");
    Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> options;
    if (optionsText == L"empty")
        options = zkm::webview2::makeComObject<RecordingOptions>(L"", L"");
    else if (optionsText.starts_with(L"target:"))
        options = zkm::webview2::makeComObject<RecordingOptions>(optionsText.substr(7), L"");
    else if (optionsText.starts_with(L"args:"))
        options = zkm::webview2::makeComObject<RecordingOptions>(L"", optionsText.substr(5));
    bool completed = false;
    auto guard = std::make_shared<zkm::CallbackGuard>([] {});
    auto handler = zkm::webview2::makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        guard, [&](HRESULT result, ICoreWebView2Environment*) {
            zkm::test::appendJournal(L"completed: hr=" + hex(result));
            completed = true;
            return S_OK;
        });
    HRESULT hr = create(folder, userData, options.Get(), handler.Get());
    zkm::test::appendJournal(L"create: hr=" + hex(hr));
    // Completions come on the UI thread's messages (the stand-in runtime's within tens of milliseconds;
    // neither loader completes a request by itself): give them a moment, and a little more after a
    // completion, in which a second one would show.
    DWORD end = GetTickCount() + 1000;
    bool ending = false;
    while (GetTickCount() < end)
    {
        if (completed && !ending)
        {
            ending = true;
            end = GetTickCount() + 300;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(20);
    }
    return 0;
}
