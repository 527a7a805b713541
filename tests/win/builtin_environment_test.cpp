// The built-in loader's environment request against the stand-in runtime: where it looks for the
// runtime's library, what it reports when the library or its export is missing, and what its export gets.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/webview2/builtin_loader.hpp"
#include "platform/webview2/handler.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm
{
namespace
{

const std::wstring kRuntime = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kClientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";

// A runtime "installed" for this user: the updater's entry and a stand-in client library in place.
struct FakeRuntime
{
    test::TempFolder root;
    std::wstring folder = root / L"131.0.2903.146";
    std::wstring log = root / L"call.txt";

    FakeRuntime()
    {
        EXPECT_TRUE(test::installStandInClient(folder));
        win32::UniqueKey handle;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kClientState + kRuntime).c_str(), 0, nullptr, 0,
                                  KEY_WRITE, nullptr, handle.put(), nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(handle.get(), L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_LOG", log.c_str());
    }
    ~FakeRuntime()
    {
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_LOG", nullptr);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_RESULT", nullptr);
        RegDeleteKeyExW(HKEY_CURRENT_USER, (kClientState + kRuntime).c_str(), 0, 0);
    }
};

TEST(BuiltinEnvironment, TheClientLibraryLiesInTheVersionFoldersX64Folder)
{
    EXPECT_EQ(webview2::runtimeClientLibrary(
                  L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0"),
              L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0\\EBWebView\\x64\\"
              L"EmbeddedBrowserWebView.dll");
    EXPECT_EQ(webview2::runtimeClientLibrary(L"D:\\rt\\"),
              L"D:\\rt\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

TEST(BuiltinEnvironment, AMissingLibraryOrExportIsAFailedRequest)
{
    test::TempFolder folder;
    std::wstring missing = folder / L"EmbeddedBrowserWebView.dll";
    auto request = webview2::makeComObject<webview2::RuntimeRequest>(L"C:\\data", nullptr, nullptr);
    webview2::RuntimeAnswer answer = webview2::createEnvironmentThrough(missing, false, *request.Get());
    EXPECT_EQ(answer.result, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(answer.refused);

    // A library that exports something else.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring other = folder / L"other.dll";
    ASSERT_TRUE(test::copyFile(std::wstring(system) + L"\\version.dll", other));
    answer = webview2::createEnvironmentThrough(other, false, *request.Get());
    EXPECT_EQ(answer.result, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    EXPECT_FALSE(answer.refused);
}

TEST(BuiltinEnvironment, CallsTheRuntimesExportWithTheCallersOptionsAndHandler)
{
    FakeRuntime runtime;
    auto guard = std::make_shared<CallbackGuard>([] {});
    auto handler = webview2::makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        guard, [](HRESULT, ICoreWebView2Environment*) {});

    EXPECT_EQ(
        webview2::builtinCreateEnvironmentWithOptions(nullptr, L"C:\\data\\WebView2", nullptr, handler.Get()),
        S_OK);
    std::string library = win32::fromWide(runtime.folder) + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    EXPECT_EQ(test::readFile(runtime.log), "runtime: loaded " + library + "\nruntime: library=" + library +
                                               " check=1 type=0 userDataFolder=C:\\data\\WebView2 "
                                               "options=(null) handler=object\n");

    // What the export answers is the request's result.
    SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_RESULT", L"80070005");
    EXPECT_EQ(
        webview2::builtinCreateEnvironmentWithOptions(nullptr, L"C:\\data\\WebView2", nullptr, handler.Get()),
        E_ACCESSDENIED);
}

} // namespace
} // namespace zkm
