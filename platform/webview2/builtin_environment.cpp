// The built-in loader's environment request: the runtime's client library and its environment export.
// A WebView2Loader.dll beside the program is always preferred to it.
#include <windows.h>

#include "platform/webview2/builtin_loader.hpp"
#include "platform/win32/library.hpp"

namespace zkm::webview2
{
namespace
{

// The runtime's export. Microsoft's loader calls it with checkRunningInstance true, runtimeType 0 for
// an installed runtime and 1 for a fixed-version folder, and the caller's own options object (null
// when there is none) and handler; it asks again once when the runtime refuses.
using InternalCreateFunction = HRESULT STDAPICALLTYPE(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

constexpr int kInstalledRuntime = 0;
constexpr int kFixedVersionRuntime = 1;

} // namespace

HRESULT createEnvironmentThrough(const std::wstring& libraryPath, bool fixedVersion, PCWSTR userDataFolder,
                                 ICoreWebView2EnvironmentOptions* environmentOptions,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    // By full path, with the library's own folder searched for what it depends on.
    win32::UniqueModule library(LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library)
        return HRESULT_FROM_WIN32(GetLastError());
    auto* create = win32::procAddress<InternalCreateFunction>(library.get(),
                                                              "CreateWebViewEnvironmentWithOptionsInternal");
    if (create == nullptr)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    // The engine lives in this library until the process ends.
    library.release();
    int runtimeType = fixedVersion ? kFixedVersionRuntime : kInstalledRuntime;
    HRESULT hr = create(true, runtimeType, userDataFolder, environmentOptions, handler);
    // Microsoft's loader asks a second time when the runtime refuses, whatever the reason, and reports
    // the second answer.
    if (FAILED(hr))
        hr = create(true, runtimeType, userDataFolder, environmentOptions, handler);
    return hr;
}

} // namespace zkm::webview2
