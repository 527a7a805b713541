// Finding the WebView2 loader and the installed runtime: the built-in lookup against registry entries
// of the test's Wine prefix, and a WebView2Loader.dll that is used only from the executable's folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/webview2/builtin_loader.hpp"
#include "platform/win32/handle.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm
{
namespace
{

// Two groups of tests cover the lookup. The BuiltinLoader ones write EBWebView values below this
// key, call the lookup inside this process and compare result code and version. The LoaderLookup
// ones copy runtime_check.exe into a folder of its own and compare the text it prints, because
// which library counts depends on where the running executable lies. Registry entries outlive a
// test, so they are cleared before each table row and after the last.
const std::wstring kClientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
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
    std::wstring folder; // the "EBWebView" value, relative to the installation root; "" for an empty value
};

// Results are ignored, since a key that does not exist is the usual case. RegDeleteKeyExW refuses
// keys with subkeys; writeEntry stores only a value in the client's key, so one call per key is
// enough.
void clearEntries()
{
    for (const std::wstring& client : {kRuntime, kBeta})
    {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kClientState + client).c_str(), KEY_WOW64_32KEY, 0);
        RegDeleteKeyExW(HKEY_CURRENT_USER, (kClientState + client).c_str(), KEY_WOW64_32KEY, 0);
    }
}

// Returns void because gtest's ASSERT macros require it. A failed one leaves only this function;
// the calling test goes on with its row.
void writeEntry(const Entry& entry, const std::wstring& root)
{
    HKEY hive = entry.hive == Hive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    win32::UniqueKey key;
    // Opens the key or creates it with any missing parents. The 32-bit view must match the one
    // clearEntries uses, or entries would survive into the next row.
    ASSERT_EQ(RegCreateKeyExW(hive, (kClientState + entry.client).c_str(), 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    // An empty folder stays empty; joining it would register the installation root itself.
    std::wstring folder = entry.folder.empty() ? L"" : root + L"\\" + entry.folder;
    // The size of a REG_SZ value is in bytes and includes the terminator: with 2-byte characters,
    // an empty text is stored as 2 bytes.
    ASSERT_EQ(RegSetValueExW(key.get(), L"EBWebView", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

struct Answer
{
    HRESULT hr;
    // nullopt means that no string was handed back, which is distinct from an empty one.
    std::optional<std::wstring> version;
};

// With no folder given, the lookup goes by the registry; a folder asks about that fixed
// installation instead. The text is copied into the Answer before the COM-allocated string is
// released on return.
Answer ask(PCWSTR folder = nullptr)
{
    win32::UniqueCoTaskMemString version;
    HRESULT hr = webview2::builtinGetAvailableBrowserVersionString(folder, version.put());
    return {hr, version ? std::optional<std::wstring>(version.get()) : std::nullopt};
}

// Version folders holding the stand-in client library (whose file version is 128.0.2739.42), and one
// without it.
struct Installation
{
    test::TempFolder root;
    Installation()
    {
        for (const wchar_t* folder : {L"131.0.2903.146", L"130.0.1.2", L"132.0.1.0", L"not-a-version"})
        {
            // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be
            // used in a constructor.
            EXPECT_TRUE(test::installStandInClient(root / folder));
        }
        CreateDirectoryW((root / L"129.0.0.7").c_str(), nullptr);
    }
};

// One test for the whole table: the cases share the prefix's registry and must not run side by side.
// The reference tests compare the same set-ups with Microsoft's loader.
TEST(BuiltinLoader, FindsTheRegisteredRuntimeFolder)
{
    Installation installation;
    const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // In the last row the beta entry is written first and has the higher version, 132 against 131,
    // yet the runtime is expected: neither writing order nor version number decides between
    // channels.
    struct Row
    {
        const char* name;
        std::vector<Entry> entries;
        HRESULT hr;
        std::optional<std::wstring> version;
    } rows[] = {
        {"nothing installed", {}, notFound, std::nullopt},
        {"per machine", {{Hive::Machine, kRuntime, L"131.0.2903.146"}}, S_OK, L"131.0.2903.146"},
        {"per user only", {{Hive::User, kRuntime, L"130.0.1.2"}}, S_OK, L"130.0.1.2"},
        {"machine before user",
         {{Hive::Machine, kRuntime, L"131.0.2903.146"}, {Hive::User, kRuntime, L"130.0.1.2"}},
         S_OK,
         L"131.0.2903.146"},
        {"machine folder without its library, user one complete",
         {{Hive::Machine, kRuntime, L"129.0.0.7"}, {Hive::User, kRuntime, L"130.0.1.2"}},
         S_OK,
         L"130.0.1.2"},
        {"folder name that is no version",
         {{Hive::Machine, kRuntime, L"not-a-version"}},
         notFound,
         std::nullopt},
        {"empty folder value", {{Hive::Machine, kRuntime, L""}}, notFound, std::nullopt},
        {"a preview channel", {{Hive::User, kBeta, L"132.0.1.0"}}, S_OK, L"132.0.1.0 beta"},
        {"runtime before preview",
         {{Hive::User, kBeta, L"132.0.1.0"}, {Hive::User, kRuntime, L"131.0.2903.146"}},
         S_OK,
         L"131.0.2903.146"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        clearEntries();
        for (const Entry& entry : row.entries)
            writeEntry(entry, installation.root.path());
        // The expected version is the registered folder's name, not the 128.0.2739.42 inside the
        // library, with " beta" added for the preview client.
        Answer answer = ask();
        EXPECT_EQ(answer.hr, row.hr);
        EXPECT_EQ(answer.version, row.version);
    }
    // Leaves no entry pointing into the installation, whose folders go away with this test.
    clearEntries();
}

TEST(BuiltinLoader, AFixedVersionFolderReportsItsLibrarysFileVersion)
{
    Installation installation;
    // The folder is named 131.0.2903.146 but the answer is 128.0.2739.42, so here the name plays
    // no part.
    EXPECT_EQ(ask((installation.root / L"131.0.2903.146").c_str()).version, L"128.0.2739.42");
    Answer missing = ask((installation.root / L"129.0.0.7").c_str());
    EXPECT_EQ(missing.hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(missing.version, std::nullopt);
    EXPECT_EQ(webview2::builtinGetAvailableBrowserVersionString(nullptr, nullptr), E_POINTER);
}

// runtime_check.exe reports which loader the program's lookup takes from where the tool lies.
struct Layout
{
    test::TempFolder program; // the tool
    test::TempFolder other;   // a second folder for a planted library
    Layout()
    {
        EXPECT_TRUE(
            test::copyFile(test::buildFile(L"tools\\runtime_check.exe"), program / L"runtime_check.exe"));
    }
    // Starts the copied tool with the given current directory and extra variables, and returns
    // what it printed. The tool exits with 0 even when it reports a runtime as absent, so any
    // other code is a failure of the run itself.
    std::string run(const std::wstring& currentDirectory,
                    std::vector<std::pair<std::wstring, std::wstring>> env)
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
        // The first word tells who answered, "library" for the DLL beside the tool and "built-in"
        // for the program's own lookup; the last tells whether a runtime was found.
        const char* output;
    } rows[] = {
        {L"", "library present\n"},
        {L"131.0.2903.146", "library present\n"},
        {L"hr:80070002", "library absent\n"},
        {L"hr:80004005", "library absent\n"},
    };
    // Even the rows with an error code expect "library absent": a DLL that loads and answers with
    // a failure is still the one reported.
    for (const Row& row : rows)
        EXPECT_EQ(layout.run(layout.program.path(), {{L"ZKM_ENGINE_RUNTIME", row.runtimeAnswer}}),
                  row.output);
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
    // The DLL lies only in the other folder, first as the current directory and then on PATH. Had
    // it been loaded, the output would begin with "library".
    EXPECT_EQ(layout.run(layout.other.path(), {}), "built-in absent\n");
    EXPECT_EQ(layout.run(layout.program.path(), {{L"PATH", layout.other.path()}}), "built-in absent\n");
}

TEST(LoaderLookup, ALibraryWithoutTheFunctionIsNotALoader)
{
    Layout layout;
    // Any DLL will do; this one exports no WebView2 function.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // The copy bears the loader's file name and is a real DLL, so only the lack of the expected
    // export can rule it out. The lookup then answers as if no library were there.
    ASSERT_TRUE(
        test::copyFile(std::wstring(system) + L"\\version.dll", layout.program / L"WebView2Loader.dll"));
    EXPECT_EQ(layout.run(layout.program.path(), {}), "built-in absent\n");
}

} // namespace
} // namespace zkm
