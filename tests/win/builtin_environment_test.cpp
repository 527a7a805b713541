// The built-in loader's environment request against the stand-in runtime: where it looks for the
// runtime's library, what it reports when the library or its export is missing, and what its export gets.
#include <windows.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/webview2/builtin_loader.hpp"
#include "platform/webview2/handler.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "tests/support/engine_driver.hpp"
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

// The libraries whose export was called, in order, from the stand-in runtime's journal.
std::vector<std::string> requestedLibraries(const std::string& journal)
{
    std::vector<std::string> libraries;
    const std::string prefix = "runtime: library=";
    for (std::size_t start = 0; (start = journal.find(prefix, start)) != std::string::npos;)
    {
        start += prefix.size();
        libraries.push_back(journal.substr(start, journal.find(' ', start) - start));
    }
    return libraries;
}

TEST(BuiltinEnvironment, AsksOnceMoreAfterARefusalOrAFailedCompletionAndReportsTheSecondOutcome)
{
    struct Row
    {
        const char* name;
        const wchar_t* result;     // ZKM_FAKE_RUNTIME_RESULT
        const wchar_t* completion; // ZKM_FAKE_RUNTIME_COMPLETION
        bool moves;                // the registration moves to another version folder at the first request
        HRESULT returned;
        int requestsInTheNewFolder;
        std::vector<HRESULT> completions;
    } rows[] = {
        {"refused twice", L"80070005", nullptr, false, E_ACCESSDENIED, 0, {}},
        {"refused once, then moved", L"80070005 0", nullptr, true, S_OK, 1, {}},
        {"completed with a failure once", nullptr, L"80004005 0", false, S_OK, 0, {S_OK}},
        {"completed with a failure twice", nullptr, L"80004005", false, S_OK, 0, {E_FAIL}},
        {"completed with a failure, then refused",
         L"0 80070005",
         L"80004005",
         false,
         S_OK,
         0,
         {E_ACCESSDENIED}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        FakeRuntime runtime;
        std::wstring moved = runtime.root / L"132.0.1.0";
        ASSERT_TRUE(test::installStandInClient(moved));
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_RESULT", row.result);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_COMPLETION", row.completion);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_MOVE", row.moves ? moved.c_str() : nullptr);
        std::vector<HRESULT> completions;
        {
            auto guard = std::make_shared<CallbackGuard>([] {});
            auto handler = webview2::makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                guard, [&](HRESULT result, ICoreWebView2Environment*) { completions.push_back(result); });
            EXPECT_EQ(
                webview2::builtinCreateEnvironmentWithOptions(nullptr, L"C:\\data", nullptr, handler.Get()),
                row.returned);
        }
        // A second completion, which must not come, would show within a few of the runtime's timers.
        test::pumpUntil([] { return false; }, row.completion != nullptr ? 300 : 0);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_COMPLETION", nullptr);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_MOVE", nullptr);
        EXPECT_EQ(completions, row.completions);
        std::string first = win32::fromWide(webview2::runtimeClientLibrary(runtime.folder));
        std::string second =
            win32::fromWide(webview2::runtimeClientLibrary(row.moves ? moved : runtime.folder));
        EXPECT_EQ(requestedLibraries(test::readFile(runtime.log)), (std::vector<std::string>{first, second}));
    }
}

} // namespace
} // namespace zkm
