// The loader functions of the stand-in engine. The runtime check answers as the test asks through
// ZKM_ENGINE_RUNTIME: unset gives a version, "" an empty version, "hr:XXXXXXXX" that HRESULT, and any
// other text that version. ZKM_ENGINE_CREATE makes the environment request return that HRESULT at once.
#include <windows.h>

#include <cwchar>
#include <string>

#include "tests/engine/engine.hpp"
#include "tests/engine/objects.hpp"

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* versionInfo)
{
    if (versionInfo == nullptr)
        return E_POINTER;
    *versionInfo = nullptr;
    std::wstring answer = zkm::engine::knob(L"ZKM_ENGINE_RUNTIME").value_or(zkm::engine::kStandInVersion);
    if (answer.rfind(L"hr:", 0) == 0)
        return static_cast<HRESULT>(std::wcstoul(answer.c_str() + 3, nullptr, 16));
    *versionInfo = zkm::engine::coTaskCopy(answer);
    return *versionInfo != nullptr ? S_OK : E_OUTOFMEMORY;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler)
{
    return zkm::engine::createEnvironment(browserExecutableFolder, userDataFolder, environmentCreatedHandler);
}
