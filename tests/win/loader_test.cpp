// Finding the WebView2 loader and the installed runtime: the built-in lookup against registry entries
// of the test's Wine prefix, and a WebView2Loader.dll that is used only from the executable's folder.
#include <windows.h>

#include "platform/webview2/builtin_loader.hpp"
#include "platform/win32/handle.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

namespace zkm
{
namespace
{

const std::wstring kClients = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\";
const std::wstring kRuntime = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kBeta = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";

enum class Hive
{
    Machine, // HKLM, 32-bit view, where Edge's updater writes
    User,
};

struct Entry
{
    Hive hive;
    std::wstring client;
    std::optional<std::wstring> pv; // nullopt: the key without a "pv" value
};

void clearEntries()
{
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kClients + kRuntime).c_str(), KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kClients + kBeta).c_str(), KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_CURRENT_USER, (kClients + kRuntime).c_str(), 0, 0);
    RegDeleteKeyExW(HKEY_CURRENT_USER, (kClients + kBeta).c_str(), 0, 0);
}

void writeEntry(const Entry& entry)
{
    HKEY root = entry.hive == Hive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    REGSAM view = entry.hive == Hive::Machine ? KEY_WOW64_32KEY : 0;
    win32::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExW(root, (kClients + entry.client).c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS);
    if (entry.pv)
    {
        ASSERT_EQ(RegSetValueExW(key.get(), L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.pv->c_str()),
                                 static_cast<DWORD>((entry.pv->size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
}

struct Answer
{
    HRESULT hr;
    std::optional<std::wstring> version;
};

Answer ask()
{
    win32::UniqueCoTaskMemString version;
    HRESULT hr = webview2::builtinGetAvailableBrowserVersionString(nullptr, version.put());
    return {hr, version ? std::optional<std::wstring>(version.get()) : std::nullopt};
}

// One test for the whole table: the cases share the prefix's registry and must not run side by side.
TEST(BuiltinLoader, FindsTheInstalledRuntimeInTheRegistry)
{
    struct Row
    {
        const char* name;
        std::vector<Entry> entries;
        HRESULT hr;
        std::optional<std::wstring> version;
    } rows[] = {
        {"nothing installed", {}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), std::nullopt},
        {"per machine", {{Hive::Machine, kRuntime, L"131.0.2903.146"}}, S_OK, L"131.0.2903.146"},
        {"per user only", {{Hive::User, kRuntime, L"130.0.1.2"}}, S_OK, L"130.0.1.2"},
        {"machine before user",
         {{Hive::Machine, kRuntime, L"131.0.0.1"}, {Hive::User, kRuntime, L"130.0.0.1"}},
         S_OK,
         L"131.0.0.1"},
        {"zero version per machine, real one per user",
         {{Hive::Machine, kRuntime, L"0.0.0.0"}, {Hive::User, kRuntime, L"129.0.0.7"}},
         S_OK,
         L"129.0.0.7"},
        {"zero version", {{Hive::Machine, kRuntime, L"0.0.0.0"}}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         std::nullopt},
        {"empty version", {{Hive::Machine, kRuntime, L""}}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), std::nullopt},
        {"key without version", {{Hive::User, kRuntime, std::nullopt}}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         std::nullopt},
        {"a preview channel", {{Hive::User, kBeta, L"132.0.1.0"}}, S_OK, L"132.0.1.0"},
        {"runtime before preview",
         {{Hive::User, kBeta, L"132.0.1.0"}, {Hive::User, kRuntime, L"131.0.0.9"}},
         S_OK,
         L"131.0.0.9"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        clearEntries();
        for (const Entry& entry : row.entries)
            writeEntry(entry);
        Answer answer = ask();
        EXPECT_EQ(answer.hr, row.hr);
        EXPECT_EQ(answer.version, row.version);
    }
    clearEntries();
}

TEST(BuiltinLoader, OnlyTheInstalledRuntimeIsSupported)
{
    LPWSTR version = nullptr;
    EXPECT_EQ(webview2::builtinGetAvailableBrowserVersionString(L"C:\\fixed", &version),
              HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(version, nullptr);
    EXPECT_EQ(webview2::builtinGetAvailableBrowserVersionString(nullptr, nullptr), E_POINTER);
}

// runtime_check.exe reports which loader the program's lookup takes from where the tool lies.
struct Layout
{
    test::TempFolder program; // the tool
    test::TempFolder other;   // a second folder for a planted library
    Layout()
    {
        EXPECT_TRUE(test::copyFile(test::buildFile(L"tools\\runtime_check.exe"), program / L"runtime_check.exe"));
    }
    std::string run(const std::wstring& currentDirectory, std::vector<std::pair<std::wstring, std::wstring>> env)
    {
        test::ProcessOptions options;
        options.application = program / L"runtime_check.exe";
        options.commandLine = L"runtime_check.exe";
        options.currentDirectory = currentDirectory;
        options.environment = test::environmentWith(env);
        test::ProcessResult result = test::runProcess(options);
        EXPECT_EQ(result.exitCode, 0u);
        return result.output;
    }
};

const std::wstring kStandIn = test::buildFile(L"engine\\WebView2Loader.dll");

TEST(LoaderLookup, ALibraryBesideTheExecutableIsUsedFirst)
{
    Layout layout;
    ASSERT_TRUE(test::copyFile(kStandIn, layout.program / L"WebView2Loader.dll"));
    struct Row
    {
        std::wstring runtimeAnswer; // empty: the stand-in's default version
        const char* output;
    } rows[] = {
        {L"", "library present\n"},
        {L"131.0.2903.146", "library present\n"},
        {L"hr:80070002", "library absent\n"},
        {L"hr:80004005", "library absent\n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(layout.run(layout.program.path(), {{L"ZKM_ENGINE_RUNTIME", row.runtimeAnswer}}), row.output);
}

TEST(LoaderLookup, ALibraryAnsweringAnEmptyVersionMeansNoRuntime)
{
    Layout layout;
    ASSERT_TRUE(test::copyFile(kStandIn, layout.program / L"WebView2Loader.dll"));
    test::ProcessOptions options;
    options.application = layout.program / L"runtime_check.exe";
    options.commandLine = L"runtime_check.exe";
    // An empty value cannot be passed through environmentWith (it removes the variable).
    options.environment = test::environmentWith({});
    options.environment->push_back(L"ZKM_ENGINE_RUNTIME=");
    EXPECT_EQ(test::runProcess(options).output, "library absent\n");
}

TEST(LoaderLookup, ALibraryInTheCurrentDirectoryOrOnPathIsNeverLoaded)
{
    Layout layout;
    ASSERT_TRUE(test::copyFile(kStandIn, layout.other / L"WebView2Loader.dll"));
    EXPECT_EQ(layout.run(layout.other.path(), {}), "built-in absent\n");
    EXPECT_EQ(layout.run(layout.program.path(), {{L"PATH", layout.other.path()}}), "built-in absent\n");
}

TEST(LoaderLookup, ALibraryWithoutTheFunctionIsNotALoader)
{
    Layout layout;
    // Any DLL will do; this one exports no WebView2 function.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_TRUE(test::copyFile(std::wstring(system) + L"\\version.dll", layout.program / L"WebView2Loader.dll"));
    EXPECT_EQ(layout.run(layout.program.path(), {}), "built-in absent\n");
}

} // namespace
} // namespace zkm
