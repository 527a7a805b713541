// A stand-in for the WebView2 runtime's client library, built only for tests of the built-in loader: its
// environment export writes what it was handed to the file named by ZKM_FAKE_RUNTIME_LOG and answers
// the HRESULT in ZKM_FAKE_RUNTIME_RESULT (hexadecimal digits; S_OK when unset). It never completes.
#include <windows.h>

#include <cwchar>
#include <string>
#include <wrl/client.h>

#include "platform/webview2/interfaces.hpp"

namespace
{

std::wstring variable(const wchar_t* name)
{
    wchar_t buffer[1024];
    DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

void writeLog(const std::wstring& text)
{
    std::wstring path = variable(L"ZKM_FAKE_RUNTIME_LOG");
    if (path.empty())
        return;
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    std::wstring target = L"(no options)";
    Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> options;
    if (environmentOptions != nullptr &&
        SUCCEEDED(environmentOptions->QueryInterface(IID_PPV_ARGS(&options))))
    {
        LPWSTR version = nullptr;
        options->get_TargetCompatibleBrowserVersion(&version);
        target = version != nullptr ? version : L"(null)";
        CoTaskMemFree(version);
    }
    writeLog(std::wstring(L"check=") + (checkRunningInstance ? L"1" : L"0") + L" type=" +
             std::to_wstring(runtimeType) + L" folder=" +
             (userDataFolder != nullptr ? userDataFolder : L"(null)") + L" target=" + target + L" handler=" +
             (handler != nullptr ? L"yes" : L"no"));
    std::wstring result = variable(L"ZKM_FAKE_RUNTIME_RESULT");
    return result.empty() ? S_OK : static_cast<HRESULT>(std::wcstoul(result.c_str(), nullptr, 16));
}
