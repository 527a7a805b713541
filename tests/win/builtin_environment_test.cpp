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

// The constructor of FakeRuntime joins these two into one key under HKEY_CURRENT_USER and its
// destructor deletes that key. The entry is shared by the whole user account, so only one
// FakeRuntime may be alive at a time.
const std::wstring kRuntime = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kClientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";

// A runtime "installed" for this user: the updater's entry and a stand-in client library in place.
struct FakeRuntime
{
    // Declared first because folder and log are built from it. Members are destroyed in reverse
    // order after the destructor's body, so the folder is still there while the registry entry is
    // being removed.
    test::TempFolder root;
    std::wstring folder = root / L"131.0.2903.146";
    std::wstring log = root / L"call.txt";

    // The default client can leave the process once nothing holds it, which is what lets a journal
    // show "unloaded". Failures are reported with EXPECT because ASSERT returns from the function,
    // which a constructor does not allow.
    explicit FakeRuntime(test::StandInClient client = test::StandInClient::Unloadable)
    {
        EXPECT_TRUE(test::installStandInClient(folder, client));
        win32::UniqueKey handle;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kClientState + kRuntime).c_str(), 0, nullptr, 0,
                                  KEY_WRITE, nullptr, handle.put(), nullptr),
                  ERROR_SUCCESS);
        // REG_SZ data is measured in bytes and includes the terminating null, hence the + 1: a
        // path of 10 characters is stored as 22 bytes.
        RegSetValueExW(handle.get(), L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_LOG", log.c_str());
    }
    ~FakeRuntime()
    {
        // A null value removes a variable, so later tests in this process do not inherit the log
        // path or a forced result.
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_LOG", nullptr);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_RESULT", nullptr);
        // Deletes only the runtime's own key; parent keys that RegCreateKeyExW had to create stay.
        RegDeleteKeyExW(HKEY_CURRENT_USER, (kClientState + kRuntime).c_str(), 0, 0);
    }
};

TEST(BuiltinEnvironment, TheClientLibraryLiesInTheVersionFoldersX64Folder)
{
    EXPECT_EQ(webview2::runtimeClientLibrary(
                  L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0"),
              L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0\\EBWebView\\x64\\"
              L"EmbeddedBrowserWebView.dll");
    // A folder that already ends in a backslash must not get a second one.
    EXPECT_EQ(webview2::runtimeClientLibrary(L"D:\\rt\\"),
              L"D:\\rt\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

TEST(BuiltinEnvironment, AMissingLibraryOrExportIsAFailedRequest)
{
    test::TempFolder folder;
    std::wstring missing = folder / L"EmbeddedBrowserWebView.dll";
    // The handler can be null here because neither call below gets as far as an export that would
    // receive it.
    auto request =
        webview2::makeComObject<webview2::RuntimeRequest>(std::nullopt, L"C:\\data", nullptr, nullptr);
    webview2::RuntimeAnswer answer = webview2::createEnvironmentThrough(missing, false, *request.Get());
    EXPECT_EQ(answer.result, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    // Failing to reach the export is kept apart from a refusal, which is the export itself
    // answering with a failure.
    EXPECT_FALSE(answer.refused);

    // A library that exports something else.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring other = folder / L"other.dll";
    // A genuine system library under another name loads without trouble, so the error has to come
    // from looking up the export and not from loading.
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

    // The null first argument names no browser folder, so the runtime has to be found through the
    // registry entry that FakeRuntime wrote.
    EXPECT_EQ(
        webview2::builtinCreateEnvironmentWithOptions(nullptr, L"C:\\data\\WebView2", nullptr, handler.Get()),
        S_OK);
    std::string library = win32::fromWide(runtime.folder) + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    // The library exports DllCanUnloadNow and has nothing left to complete: it is freed at once.
    EXPECT_EQ(test::readFile(runtime.log), "runtime: loaded " + library + "\nruntime: library=" + library +
                                               " check=1 type=0 userDataFolder=C:\\data\\WebView2 "
                                               "options=(null) handler=object\nruntime: unloaded " +
                                               library + "\n");

    // What the export answers is the request's result.
    SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_RESULT", L"80070005");
    // E_ACCESSDENIED is 0x80070005, the hexadecimal text set above. The journal is not compared
    // again, since a refusal leads to a second request and more lines.
    EXPECT_EQ(
        webview2::builtinCreateEnvironmentWithOptions(nullptr, L"C:\\data\\WebView2", nullptr, handler.Get()),
        E_ACCESSDENIED);
}

// What happened to the client libraries, in order, from the stand-in runtime's journal: "load", "request"
// and "unload", each with the library's name in `names`.
std::string libraryEvents(const std::string& journal,
                          const std::vector<std::pair<std::string, std::string>>& names)
{
    std::string events;
    for (std::size_t start = 0; start < journal.size();)
    {
        // A last line without a newline ends at the journal's size; start then becomes size + 1
        // and the loop stops.
        std::size_t end = journal.find('\n', start);
        end = end == std::string::npos ? journal.size() : end;
        std::string line = journal.substr(start, end - start);
        start = end + 1;
        std::string event;
        std::string rest;
        for (auto [prefix, name] :
             {std::pair{"runtime: loaded ", "load"}, std::pair{"runtime: library=", "request"},
              std::pair{"runtime: unloaded ", "unload"}})
        {
            if (line.starts_with(prefix))
            {
                event = name;
                rest = line.substr(std::string(prefix).size());
            }
        }
        // Lines with none of the three prefixes are left out of the result.
        if (event.empty())
            continue;
        // A request line goes on after the path (" check=1 ..."), so the path is cut at the first
        // space; without a space, find gives npos and the whole rest is taken. The paths in names
        // must therefore contain no spaces.
        std::string library = rest.substr(0, rest.find(' '));
        for (const auto& [path, name] : names)
        {
            // A path that is not in names stays as it is, so an unexpected library shows up in
            // full in the failed comparison.
            if (library == path)
                library = name;
        }
        events += (events.empty() ? "" : ", ") + event + " " + library;
    }
    return events;
}

// The runtime's own attach and detach notifications show when its library is loaded and freed.
TEST(BuiltinEnvironment, AsksOnceMoreAfterARefusalOrAFailedCompletionAndReportsTheSecondOutcome)
{
    using test::StandInClient;
    struct Row
    {
        const char* name;
        StandInClient client;
        // Hexadecimal results, one per request, the last one repeating: "80070005 0" refuses the
        // first request and accepts the second, while "80070005" refuses both. Null removes the
        // variable.
        const wchar_t* result;     // ZKM_FAKE_RUNTIME_RESULT
        // Written the same way, for the results passed to the handler; with null no completion is
        // expected.
        const wchar_t* completion; // ZKM_FAKE_RUNTIME_COMPLETION
        const wchar_t* movesTo;    // the registration moves to this version folder at the first request
        // What the call itself returns. Once the first request is accepted this is S_OK, and the
        // outcome of a retry can only arrive through completions.
        HRESULT returned;
        std::vector<HRESULT> completions;
        // A library still in the process is not journaled as loaded again, so a retry shows a
        // second "load old" only if "unload old" came before it.
        const char* events; // "old" the first version folder's library, "new" the second's
    } rows[] = {
        {"refused twice",
         StandInClient::Unloadable,
         L"80070005",
         nullptr,
         nullptr,
         E_ACCESSDENIED,
         {},
         "load old, request old, unload old, load old, request old, unload old"},
        {"refused once, then moved",
         StandInClient::Unloadable,
         L"80070005 0",
         nullptr,
         L"132.0.1.0",
         S_OK,
         {},
         "load old, request old, unload old, load new, request new, unload new"},
        {"refused once, then gone",
         StandInClient::Unloadable,
         L"80070005 0",
         nullptr,
         L"133.0.0.0",
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         {},
         "load old, request old, unload old"},
        {"refused twice by a library kept loaded",
         StandInClient::KeptLoaded,
         L"80070005",
         nullptr,
         nullptr,
         E_ACCESSDENIED,
         {},
         "load old, request old, request old"},
        {"refused once, then moved, by libraries kept loaded",
         StandInClient::KeptLoaded,
         L"80070005 0",
         nullptr,
         L"132.0.1.0",
         S_OK,
         {},
         "load old, request old, load new, request new"},
        // A runtime that will complete a request holds its library meanwhile.
        {"completed with a failure once",
         StandInClient::Unloadable,
         nullptr,
         L"80004005 0",
         nullptr,
         S_OK,
         {S_OK},
         "load old, request old, request old"},
        {"completed with a failure twice",
         StandInClient::Unloadable,
         nullptr,
         L"80004005",
         nullptr,
         S_OK,
         {E_FAIL},
         "load old, request old, request old"},
        {"completed with a failure, then refused",
         StandInClient::Unloadable,
         L"0 80070005",
         L"80004005",
         nullptr,
         S_OK,
         {E_ACCESSDENIED},
         "load old, request old, request old"},
        {"completed with a failure, then moved",
         StandInClient::Unloadable,
         nullptr,
         L"80004005 0",
         L"132.0.1.0",
         S_OK,
         {S_OK},
         "load old, request old, load new, request new"},
        {"completed with a failure, then gone",
         StandInClient::Unloadable,
         nullptr,
         L"80004005",
         L"133.0.0.0",
         S_OK,
         {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
         "load old, request old"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A fresh runtime for each row gives an empty journal and a registration pointing at the
        // first version folder again.
        FakeRuntime runtime(row.client);
        // One version folder with the library, one without.
        std::wstring moved = runtime.root / L"132.0.1.0";
        ASSERT_TRUE(test::installStandInClient(moved, row.client));
        // This folder exists but holds no library, so a registration moved here ends in
        // ERROR_FILE_NOT_FOUND without a load event.
        CreateDirectoryW((runtime.root / L"133.0.0.0").c_str(), nullptr);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_RESULT", row.result);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_COMPLETION", row.completion);
        // The temporary path lives until the end of the full statement, so its c_str() is still
        // valid during the call.
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_MOVE",
                                row.movesTo != nullptr ? (runtime.root / row.movesTo).c_str() : nullptr);
        // Declared outside the inner block because the handler writes to it by reference, and it
        // is compared only after the messages have been pumped.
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
        // The destructor of FakeRuntime does not remove these two, so they are cleared here for
        // whatever runs next in the process.
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_COMPLETION", nullptr);
        SetEnvironmentVariableW(L"ZKM_FAKE_RUNTIME_MOVE", nullptr);
        EXPECT_EQ(completions, row.completions);
        EXPECT_EQ(libraryEvents(test::readFile(runtime.log),
                                {{win32::fromWide(webview2::runtimeClientLibrary(runtime.folder)), "old"},
                                 {win32::fromWide(webview2::runtimeClientLibrary(moved)), "new"}}),
                  row.events);
    }
}

} // namespace
} // namespace zkm
