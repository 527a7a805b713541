// A stand-in for the WebView2 runtime's client library (EBWebView\x64\EmbeddedBrowserWebView.dll of a
// runtime's version folder), built only for tests of the loaders, Microsoft's and the program's own.
// Every call of its export appends one line to the file named by ZKM_FAKE_RUNTIME_LOG, in this form:
//   runtime: library=<this file's path> check=<0|1> type=<n> userDataFolder=<text|(null)>
//            options=<(null)|object> handler=<(null)|object> [options fields and interfaces]
// (one line; the options fields are what the runtime would read: additionalBrowserArguments=,
// language=, targetCompatibleBrowserVersion=, allowSingleSignOn=, then options2..options8=yes|no for the
// later option interfaces the object answers). Loading and unloading the library (FreeLibrary, not the
// process's end) append "runtime: loaded <path>" and "runtime: unloaded <path>".
// It can be unloaded whenever it has no completion to deliver: it starts no thread, keeps no object of a
// request it refused or will not complete, and is not pinned. A request it will complete holds a
// reference to the library until the process ends (its timer and the handler live in it), as a runtime
// keeps itself loaded while it works. It exports DllCanUnloadNow, as a library that manages its own
// lifetime does; a call of it appends "runtime: asked whether it can be unloaded". Microsoft's loader
// frees a client library after each call of its export when the library has that export (without
// calling it), and keeps one without it loaded for good. Built with ZKM_FAKE_RUNTIME_KEPT_LOADED
// (fake_runtime/kept/), the library lacks that export.
// What it answers, each knob a list of hexadecimal HRESULTs separated by spaces, of which each call takes
// the first one and leaves the others to the next calls (the last one stays); kept in the process's
// environment, so the list goes on across an unload of the library:
// - ZKM_FAKE_RUNTIME_RESULT: what the export returns (S_OK when unset).
// - ZKM_FAKE_RUNTIME_COMPLETION: when set, an accepted request completes on the calling thread's messages
//   with that HRESULT and no environment, after the line "runtime: completes hr=XXXXXXXX". Unset, the
//   request never completes.
// ZKM_FAKE_RUNTIME_MOVE names a version folder: the first request then points the stable runtime's
// registration (per machine and per user, wherever it exists) to it, as an update would while a program
// starts, and clears the knob.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <wrl/client.h>

#include "platform/webview2/interfaces.hpp"
#include "tests/fake_runtime/journal.hpp"

namespace
{

std::wstring text(PCWSTR value)
{
    return value != nullptr ? value : L"(null)";
}

std::wstring taken(HRESULT hr, LPWSTR value)
{
    std::wstring result = FAILED(hr) ? L"(failed)" : text(value);
    CoTaskMemFree(value);
    return result;
}

std::wstring modulePath()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&modulePath), &self);
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    return std::wstring(path, length);
}

// What the runtime reads from an options object: the first interface's four values, and which of the
// later option interfaces (which derive from IUnknown) the object answers.
std::wstring describeOptions(IUnknown* object)
{
    static const IID kLaterOptions[] = {
        {0xff85c98a, 0x1ba7, 0x4a6b, {0x90, 0xc8, 0x2b, 0x75, 0x2c, 0x89, 0xe9, 0xe2}},
        {0x4a5c436e, 0xa9e3, 0x4a2e, {0x89, 0xc3, 0x91, 0x0d, 0x35, 0x13, 0xf5, 0xcc}},
        {0xac52d13f, 0x0d38, 0x475a, {0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e}},
        {0x0ae35d64, 0xc47f, 0x4464, {0x81, 0x4e, 0x25, 0x9c, 0x34, 0x5d, 0x15, 0x01}},
        {0x57d29cc3, 0xc84f, 0x42a0, {0xb0, 0xe2, 0xef, 0xfb, 0xd5, 0xe1, 0x79, 0xde}},
        {0xc48d539f, 0xe39f, 0x441c, {0xae, 0x68, 0x1f, 0x66, 0xe5, 0x70, 0xbd, 0xc5}},
        {0x7c7ecf51, 0xe918, 0x5caf, {0x85, 0x3c, 0xe9, 0xa2, 0xbc, 0xc2, 0x77, 0x75}},
    };
    Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> options;
    if (FAILED(object->QueryInterface(IID_PPV_ARGS(&options))))
        return L" options1=no";
    std::wstring line = L" options1=yes";
    LPWSTR value = nullptr;
    HRESULT hr = options->get_AdditionalBrowserArguments(&value);
    line += L" additionalBrowserArguments=" + taken(hr, value);
    value = nullptr;
    hr = options->get_Language(&value);
    line += L" language=" + taken(hr, value);
    value = nullptr;
    hr = options->get_TargetCompatibleBrowserVersion(&value);
    line += L" targetCompatibleBrowserVersion=" + taken(hr, value);
    BOOL allow = FALSE;
    hr = options->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow);
    line += L" allowSingleSignOn=" + std::wstring(FAILED(hr) ? L"(failed)" : allow ? L"1" : L"0");
    for (std::size_t i = 0; i < std::size(kLaterOptions); ++i)
    {
        Microsoft::WRL::ComPtr<IUnknown> later;
        bool answered = SUCCEEDED(object->QueryInterface(kLaterOptions[i], &later));
        line += L" options" + std::to_wstring(i + 2) + L"=" + (answered ? L"yes" : L"no");
    }
    return line;
}

// The next value of a list knob: its first item, the rest left for the next calls.
std::wstring takeNext(const wchar_t* name)
{
    std::wstring list = zkm::test::environmentText(name);
    std::size_t space = list.find(L' ');
    if (space == std::wstring::npos)
        return list;
    SetEnvironmentVariableW(name, list.substr(space + 1).c_str());
    return list.substr(0, space);
}

HRESULT hresultOf(const std::wstring& text)
{
    return text.empty() ? S_OK : static_cast<HRESULT>(std::wcstoul(text.c_str(), nullptr, 16));
}

std::wstring hex(HRESULT hr)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"%08lx", static_cast<unsigned long>(hr));
    return text;
}

void moveStableRegistration(const std::wstring& folder)
{
    const wchar_t* key =
        L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    for (auto [root, view] :
         {std::pair{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, std::pair{HKEY_CURRENT_USER, 0}})
    {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | static_cast<REGSAM>(view),
                          &handle) != ERROR_SUCCESS)
            continue;
        if (RegQueryValueExW(handle, L"EBWebView", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            RegSetValueExW(handle, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
}

// Requests waiting for their completion, by timer.
struct Pending
{
    UINT_PTR timer;
    Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler;
    HRESULT result;
};
std::vector<Pending> pending;

void CALLBACK complete(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    for (auto each = pending.begin(); each != pending.end(); ++each)
    {
        if (each->timer != timer)
            continue;
        Pending request = std::move(*each);
        pending.erase(each);
        zkm::test::appendJournal(L"runtime: completes hr=" + hex(request.result));
        request.handler->Invoke(request.result, nullptr);
        return;
    }
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        zkm::test::appendJournal(L"runtime: loaded " + modulePath());
    // Only an unload by FreeLibrary: at the process's end nothing is left to compare.
    else if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        zkm::test::appendJournal(L"runtime: unloaded " + modulePath());
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    std::wstring line = L"runtime: library=" + modulePath() + L" check=" +
                        (checkRunningInstance ? L"1" : L"0") + L" type=" + std::to_wstring(runtimeType) +
                        L" userDataFolder=" + text(userDataFolder) + L" options=" +
                        (environmentOptions != nullptr ? L"object" : L"(null)") + L" handler=" +
                        (handler != nullptr ? L"object" : L"(null)");
    if (environmentOptions != nullptr)
        line += describeOptions(environmentOptions);
    zkm::test::appendJournal(line);
    if (std::wstring folder = zkm::test::environmentText(L"ZKM_FAKE_RUNTIME_MOVE"); !folder.empty())
    {
        moveStableRegistration(folder);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_MOVE", nullptr);
    }
    HRESULT result = hresultOf(takeNext(L"ZKM_FAKE_RUNTIME_RESULT"));
    std::wstring completion = takeNext(L"ZKM_FAKE_RUNTIME_COMPLETION");
    if (SUCCEEDED(result) && !completion.empty() && handler != nullptr)
    {
        // As a runtime does: later, from the thread's messages. The timer's procedure is in this library,
        // which must stay loaded until then: one more reference, never given back (giving back the last
        // one from the library's own code would unload the code that runs).
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&complete),
                           &self);
        UINT_PTR timer = SetTimer(nullptr, 0, 10, &complete);
        pending.push_back({timer, handler, hresultOf(completion)});
    }
    return result;
}

#ifndef ZKM_FAKE_RUNTIME_KEPT_LOADED
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    zkm::test::appendJournal(L"runtime: asked whether it can be unloaded");
    return pending.empty() ? S_OK : S_FALSE;
}
#endif
