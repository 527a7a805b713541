// The loader functions of the stand-in engine. The runtime check answers as the test asks through
// ZKM_ENGINE_RUNTIME: unset gives a version, "" an empty version, "hr:XXXXXXXX" that HRESULT, and any
// other text that version.
#include <windows.h>

#include <objbase.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace
{

std::wstring knob(const wchar_t* name, bool& isSet)
{
    wchar_t buffer[512];
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(name, buffer, 512);
    isSet = length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    return std::wstring(buffer, length < 512 ? length : 0);
}

wchar_t* coTaskCopy(const std::wstring& text)
{
    std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* versionInfo)
{
    if (versionInfo == nullptr)
        return E_POINTER;
    *versionInfo = nullptr;
    bool isSet = false;
    std::wstring answer = knob(L"ZKM_ENGINE_RUNTIME", isSet);
    if (!isSet)
        answer = L"131.0.2903.146-stand-in";
    if (answer.rfind(L"hr:", 0) == 0)
        return static_cast<HRESULT>(std::wcstoul(answer.c_str() + 3, nullptr, 16));
    *versionInfo = coTaskCopy(answer);
    return *versionInfo != nullptr ? S_OK : E_OUTOFMEMORY;
}
