// The built-in loader's environment request, as far as it can run without a real runtime: where it looks
// for the runtime's library, what it reports when the library or its export is missing, and the options
// object it hands over.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/webview2/builtin_loader.hpp"
#include "platform/win32/handle.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm
{
namespace
{

using Microsoft::WRL::ComPtr;

const std::wstring kRuntime = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kCanary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
const std::wstring kClientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
const std::wstring kClients = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\";

void setUserValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    win32::UniqueKey handle;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, handle.put(),
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(handle.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// A runtime "installed" for this user: the updater's entries and a stand-in client library in place.
struct FakeRuntime
{
    test::TempFolder root;
    std::wstring version = L"131.0.2903.146";
    std::wstring folder = root / version;
    std::wstring log = root / L"call.txt";

    FakeRuntime()
    {
        CreateDirectoryW(folder.c_str(), nullptr);
        CreateDirectoryW((folder + L"\\EBWebView").c_str(), nullptr);
        CreateDirectoryW((folder + L"\\EBWebView\\x64").c_str(), nullptr);
        EXPECT_TRUE(test::copyFile(test::buildFile(L"fake_runtime\\EmbeddedBrowserWebView.dll"),
                                   folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
        setUserValue(kClients + kRuntime, L"pv", version);
        setUserValue(kClientState + kRuntime, L"EBWebView", folder);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_LOG", log.c_str());
    }
    ~FakeRuntime()
    {
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_LOG", nullptr);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_RESULT", nullptr);
        RegDeleteKeyExW(HKEY_CURRENT_USER, (kClients + kRuntime).c_str(), 0, 0);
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

TEST(BuiltinEnvironment, TheVersionFolderComesFromTheUpdaterElseFromTheUsualRoot)
{
    // The user's ClientState entry of a channel names its folder.
    std::wstring key = kClientState + kCanary;
    {
        win32::UniqueKey handle;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  handle.put(), nullptr),
                  ERROR_SUCCESS);
        const wchar_t folder[] = L"E:\\Canary\\132.0.1.0";
        ASSERT_EQ(RegSetValueExW(handle.get(), L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                                 sizeof folder),
                  ERROR_SUCCESS);
    }
    EXPECT_EQ(webview2::runtimeVersionFolder({L"132.0.1.0", kCanary, false}), L"E:\\Canary\\132.0.1.0");
    RegDeleteKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, 0);
    // Without it a preview channel has no known folder...
    EXPECT_EQ(webview2::runtimeVersionFolder({L"132.0.1.0", kCanary, false}), std::nullopt);
    // ...and the Evergreen runtime has its install root.
    wchar_t programFiles[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"ProgramFiles(x86)", programFiles, MAX_PATH), 0u);
    EXPECT_EQ(webview2::runtimeVersionFolder({L"131.0.2903.146", kRuntime, true}),
              std::wstring(programFiles) + L"\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146");
}

TEST(BuiltinEnvironment, AMissingLibraryOrExportIsALoaderFailureWithItsReason)
{
    test::TempFolder folder;
    std::wstring missing = folder / L"EmbeddedBrowserWebView.dll";
    Result<HRESULT> result = webview2::createEnvironmentThrough(missing, L"131.0", L"C:\\data", nullptr);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("EmbeddedBrowserWebView.dll: "), std::string::npos)
        << result.error().message;

    // A library that exports something else.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring other = folder / L"other.dll";
    ASSERT_TRUE(test::copyFile(std::wstring(system) + L"\\version.dll", other));
    result = webview2::createEnvironmentThrough(other, L"131.0", L"C:\\data", nullptr);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("does not export CreateWebViewEnvironmentWithOptionsInternal"),
              std::string::npos)
        << result.error().message;
}

TEST(BuiltinEnvironment, CallsTheRuntimesExportForTheInstalledRuntimeWithOptionsOfItsOwn)
{
    FakeRuntime runtime;
    struct Handler : ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
    {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override
        {
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override
        {
            return 1;
        }
        ULONG STDMETHODCALLTYPE Release() override
        {
            return 1;
        }
        HRESULT STDMETHODCALLTYPE Invoke(HRESULT, ICoreWebView2Environment*) override
        {
            return S_OK;
        }
    } handler;

    Result<HRESULT> result = webview2::builtinCreateEnvironment(L"C:\\data\\WebView2", &handler);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, S_OK);
    EXPECT_EQ(test::readFile(runtime.log),
              "check=1 type=0 folder=C:\\data\\WebView2 target=131.0.2903.146 handler=yes");

    // What the export answers is the request's result.
    SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_RESULT", L"80070005");
    result = webview2::builtinCreateEnvironment(L"C:\\data\\WebView2", &handler);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, E_ACCESSDENIED);
}

TEST(BuiltinEnvironment, TheOptionsNameTheTargetVersionAndNothingElse)
{
    ComPtr<ICoreWebView2EnvironmentOptions> options = webview2::makeEnvironmentOptions(L"131.0.2903.146");
    win32::UniqueCoTaskMemString text;
    ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(text.put()), S_OK);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), L"131.0.2903.146");
    ASSERT_EQ(options->get_AdditionalBrowserArguments(text.put()), S_OK);
    EXPECT_FALSE(text);
    ASSERT_EQ(options->get_Language(text.put()), S_OK);
    EXPECT_FALSE(text);
    BOOL allow = TRUE;
    ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow), S_OK);
    EXPECT_FALSE(allow);

    // Only the first options interface is answered (EnvironmentOptions2 here).
    const IID options2 = {0xFF85C98A, 0x1BA7, 0x4A6B, {0x90, 0xC8, 0x2B, 0x75, 0x2C, 0x89, 0xE9, 0xE2}};
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(options->QueryInterface(options2, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(options.As(&unknown), S_OK);
}

} // namespace
} // namespace zkm
