// The built-in loader against Microsoft's WebView2Loader.dll, on one table of set-ups: stand-in runtime
// installations (tests/fake_runtime) registered in the test prefix's registry, policies and environment
// variables. For each row, loader_probe.exe runs once with each loader and both journals must be equal:
// the result and version text, when each client library was loaded and freed (its own attach and detach
// notifications), the arguments of its export and what the options object was asked. Microsoft's loader
// is only run and watched, never looked into.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/handle.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm
{
namespace
{

// The four client identifiers are used as subkey names: journalOf appends one to kClientState to
// form the key that holds a channel's installation folder. The braces are part of the key name.
const std::wstring kRuntime = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kBeta = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::wstring kDev = L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
const std::wstring kCanary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
// Both key paths end in a backslash because a client identifier or a policy name is joined on
// directly.
const std::wstring kClientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
const std::wstring kPolicies = L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";

enum class Hive
{
    Machine,
    User,
};

struct Registered
{
    Hive hive;
    std::wstring client;
    std::wstring folder; // relative to the installation root; "" for an empty value
};

// One policy value. The policy's name is the last part of the key and valueName is the value
// inside it, so a setting for "*" and one for loader_probe.exe can stand side by side under the
// same key.
struct Policy
{
    Hive hive;
    std::wstring name;      // BrowserExecutableFolder, ReleaseChannelPreference, UserDataFolder
    std::wstring valueName; // the executable's name or "*"
    std::wstring value;     // "@" stands for the installation root
    // When true, setValue reads the text as a decimal number and stores a REG_DWORD; otherwise the
    // text is stored as a string. The channel preference rows use both forms of "1".
    bool dword = false;
};

// One set-up, replayed from a cleared registry for each loader. The name serves three purposes:
// the trace shown with a failure, the first column of the printed table and the text that
// ZKM_LOADER_ROWS searches.
struct Row
{
    const char* name;
    std::vector<Registered> registered;
    std::vector<Policy> policies;
    std::vector<std::pair<std::wstring, std::wstring>> environment; // "@" stands for the installation root
    std::vector<std::wstring> arguments;                            // for the probe; "@" as above
};

HKEY rootOf(Hive hive)
{
    return hive == Hive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Removes whatever an earlier row left, so that each run sees just its own entries. Results of the
// deletions are ignored because a key that was never created is the normal case. Whole EdgeUpdate
// and Edge policy trees go, not merely the values written here, so this belongs in the test
// prefix's registry and nowhere else.
void clearRegistry()
{
    for (Hive hive : {Hive::Machine, Hive::User})
    {
        RegDeleteTreeW(rootOf(hive), L"SOFTWARE\\Microsoft\\EdgeUpdate");
        RegDeleteTreeW(rootOf(hive), L"SOFTWARE\\Policies\\Microsoft\\Edge");
    }
    // The updater's per-machine entries live in the 32-bit view.
    win32::UniqueKey microsoft;
    // RegDeleteTreeW has no parameter for the registry view, so the parent key is opened with
    // KEY_WOW64_32KEY and the tree is deleted relative to that handle. If the parent cannot be
    // opened, the step is skipped.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                      microsoft.put()) == ERROR_SUCCESS)
        RegDeleteTreeW(microsoft.get(), L"EdgeUpdate");
}

// Returns void because the ASSERT macros leave the function with a plain return. A failed
// assertion therefore ends only this call: journalOf goes on to run the probe, and the failure is
// reported alongside.
void setValue(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& name,
              const std::wstring& text, bool dword)
{
    win32::UniqueKey handle;
    // Creates missing parent keys as well, and opens the key if it is already there, so a second
    // value for the same policy is added to the first one's key. The view flag is merged into the
    // access rights; 0 leaves the process's default view.
    ASSERT_EQ(
        RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, handle.put(), nullptr),
        ERROR_SUCCESS);
    if (dword)
    {
        // Base 10, so "1" is stored as the number 1; text without leading digits would give 0.
        DWORD number = std::wcstoul(text.c_str(), nullptr, 10);
        ASSERT_EQ(RegSetValueExW(handle.get(), name.c_str(), 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&number), sizeof number),
                  ERROR_SUCCESS);
        return;
    }
    // The size is in bytes and includes the terminating null: "1" takes (1 + 1) * 2 = 4 bytes with
    // Windows' two-byte wchar_t.
    ASSERT_EQ(RegSetValueExW(handle.get(), name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

std::wstring expand(const std::wstring& text, const std::wstring& root)
{
    std::wstring result;
    for (wchar_t c : text)
        result += c == L'@' ? root : std::wstring(1, c);
    return result;
}

// Version folders with the stand-in client library (file version 128.0.2739.42), which can be unloaded
// whenever it has no completion to deliver, two with its variant that lacks DllCanUnloadNow, a version
// folder without a library, and a folder whose name is no version.
struct Installation
{
    test::TempFolder root;
    // Uses EXPECT rather than ASSERT, which cannot be used in a constructor; a folder that fails
    // to install is reported and the others are still set up.
    Installation()
    {
        using test::StandInClient;
        // Deduction turns each literal into a const wchar_t*, so the pairs share one type although
        // the folder names differ in length, as the braced list requires.
        for (auto [folder, client] : {std::pair{L"120.0.1.1", StandInClient::Unloadable},
                                      std::pair{L"121.0.2.2", StandInClient::Unloadable},
                                      std::pair{L"122.0.3.3", StandInClient::Unloadable},
                                      std::pair{L"not-a-version", StandInClient::Unloadable},
                                      std::pair{L"123.0.4.4", StandInClient::KeptLoaded},
                                      std::pair{L"124.0.5.5", StandInClient::KeptLoaded}})
        {
            EXPECT_TRUE(test::installStandInClient(root / folder, client));
            EXPECT_TRUE(test::copyFile(test::buildFile(L"fake_runtime\\msedgewebview2.exe"),
                                       root / folder + L"\\msedgewebview2.exe"));
        }
        // Gets neither the library nor the executable. Rows use it both as a registered or
        // configured folder and as the place a runtime moves to when it "goes".
        CreateDirectoryW((root / L"130.0.0.0").c_str(), nullptr);
    }
};

// Plays one row with one loader, given as a DLL path or as "builtin", and returns the journal with
// the installation root written as "@". Registry and journal file are reset first, so the result
// does not depend on which loader or row ran before.
std::string journalOf(const Row& row, const std::wstring& loader, const Installation& installation,
                      const test::TempFolder& work)
{
    clearRegistry();
    const std::wstring& root = installation.root.path();
    // Machine entries go to the 32-bit view, which clearRegistry clears through its separate
    // handle; user entries need no view flag. The policies below are written without one in both
    // hives.
    for (const Registered& entry : row.registered)
        setValue(rootOf(entry.hive), kClientState + entry.client,
                 entry.hive == Hive::Machine ? KEY_WOW64_32KEY : 0, L"EBWebView",
                 entry.folder.empty() ? L"" : root + L"\\" + entry.folder, false);
    for (const Policy& policy : row.policies)
        setValue(rootOf(policy.hive), kPolicies + policy.name, 0, policy.valueName,
                 expand(policy.value, root), policy.dword);
    std::wstring journal = work / L"journal.txt";
    // The journal has the same path in every run and the probe appends to it, so lines left from
    // the previous run would mix into this one. On the first run there is nothing to delete, hence
    // the ignored result.
    DeleteFileW(journal.c_str());
    // Names the loader's variables explicitly in every run, so that settings on the machine
    // running the test do not shape the result.
    std::vector<std::pair<std::wstring, std::wstring>> environment = {
        {L"ZKM_FAKE_RUNTIME_LOG", journal},
        {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L""},
        {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L""},
        {L"WEBVIEW2_USER_DATA_FOLDER", L""},
        {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L""},
    };
    // Added after the defaults: a variable set by the row stands in the list twice, with the row's
    // value second.
    for (const auto& [name, value] : row.environment)
        environment.emplace_back(name, expand(value, root));
    // The order is what the probe expects: the loader is argv[1], the row's first argument is the
    // call in argv[2], and the probe looks for its "--" options from argv[3] on.
    std::vector<std::wstring> arguments = {L"loader_probe.exe", loader};
    for (const std::wstring& argument : row.arguments)
        arguments.push_back(expand(argument, root));
    test::ProcessOptions options;
    // The copy in the work folder keeps the name loader_probe.exe, which the per-program policy
    // rows use as their value name. Renaming it means changing those rows too.
    options.application = work / L"loader_probe.exe";
    options.commandLine = test::commandLineOf(arguments);
    options.environment = test::environmentWith(environment);
    test::ProcessResult result = test::runProcess(options, 60000);
    // The probe exits with 2 for too few arguments and with 3 when the loader DLL cannot be
    // loaded. The function must return a string, so this is an EXPECT and the journal is read even
    // after a failure.
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    std::string text = test::readFile(journal);
    // The installation's place differs from run to run.
    std::string rootText(root.begin(), root.end());
    std::string shown;
    for (std::size_t at = 0; at < text.size();)
    {
        if (text.compare(at, rootText.size(), rootText) == 0)
        {
            shown += '@';
            at += rootText.size();
        }
        else
            shown += text[at++];
    }
    return shown;
}

// Fits a journal into one cell of the printed table: "a\nb\n" becomes "a / b", without the
// separator that the final newline would leave.
std::string oneLine(const std::string& text)
{
    std::string result;
    for (char c : text)
        result += c == '\n' ? std::string(" / ") : std::string(1, c);
    return result.ends_with(" / ") ? result.substr(0, result.size() - 3) : result;
}

// Before it calls the runtime, Microsoft's loader asks the caller's options object for two interfaces
// (the options' channel search, and one its header does not declare) and answers nothing more from
// them here; the built-in loader reads nothing from the options object. Those questions are left out.
std::string withoutLoadersQuestions(const std::string& journal)
{
    std::string result;
    // Once set, this stays set: the questions are dropped only ahead of the runtime's first sign,
    // and later QueryInterface lines count in the comparison. If the runtime is never reached, all
    // of the QueryInterface lines are dropped.
    bool runtimeAsking = false;
    for (std::size_t start = 0; start < journal.size();)
    {
        std::size_t end = journal.find('\n', start);
        // Keeps the newline with its line, so the kept lines join up unchanged; a last line
        // without a newline ends at the end of the text.
        end = end == std::string::npos ? journal.size() : end + 1;
        std::string line = journal.substr(start, end - start);
        start = end;
        // The runtime's reading begins with the first options interface or with the call itself.
        if (line.find("{2FDE08A8-") != std::string::npos || line.starts_with("runtime:"))
            runtimeAsking = true;
        // Tested after the flag is updated, so the line that marks the runtime's start is itself
        // kept. Only QueryInterface lines are dropped: if a loader read a property such as
        // Language beforehand, that would still show as a difference.
        if (!runtimeAsking && line.starts_with("options asked: QueryInterface "))
            continue;
        result += line;
    }
    return result;
}

// Collects all rows first, then runs each one with the reference loader, the built-in loader and
// the newest loader. Only the first two decide the outcome. The installation folders are built
// once and shared by the rows, while registry, environment and journal are set up anew for each
// run.
TEST(LoaderComparison, TheBuiltInLoaderFindsAndStartsTheRuntimeAsMicrosoftsDoes)
{
    Installation installation;
    test::TempFolder work;
    // An ASSERT, since no row can run without the probe.
    ASSERT_TRUE(test::copyFile(test::buildFile(L"tests\\loader_probe.exe"), work / L"loader_probe.exe"));
    const std::wstring reference = test::windowsPathOf(ZKM_REFERENCE_LOADER);
    const std::wstring newest = test::windowsPathOf(ZKM_NEWEST_LOADER);

    // The table below is added once for each of these two calls, so every set-up in it is checked
    // for the version query and for creation. Both copies carry the same row name, and a filter on
    // that name selects both.
    const std::vector<std::wstring> version = {L"version"};
    const std::vector<std::wstring> create = {L"create", L"--user-data=C:\\data\\WebView2"};
    // The two channels differ in version and hive, so the journal shows which one was chosen.
    const std::vector<Registered> stableAndBeta = {{Hive::Machine, kRuntime, L"120.0.1.1"},
                                                   {Hive::User, kBeta, L"121.0.2.2"}};
    std::vector<Row> rows;
    for (const auto& call : {version, create})
    {
        std::vector<Row> table = {
            {"nothing registered", {}, {}, {}, call},
            {"per machine", {{Hive::Machine, kRuntime, L"120.0.1.1"}}, {}, {}, call},
            {"per user", {{Hive::User, kRuntime, L"121.0.2.2"}}, {}, {}, call},
            {"machine before user",
             {{Hive::Machine, kRuntime, L"120.0.1.1"}, {Hive::User, kRuntime, L"121.0.2.2"}},
             {},
             {},
             call},
            {"beta only", {{Hive::User, kBeta, L"122.0.3.3"}}, {}, {}, call},
            {"dev only", {{Hive::Machine, kDev, L"122.0.3.3"}}, {}, {}, call},
            {"canary only", {{Hive::User, kCanary, L"122.0.3.3"}}, {}, {}, call},
            {"stable and beta", stableAndBeta, {}, {}, call},
            {"version folder without its library",
             {{Hive::Machine, kRuntime, L"130.0.0.0"}, {Hive::User, kBeta, L"121.0.2.2"}},
             {},
             {},
             call},
            {"folder name that is no version", {{Hive::Machine, kRuntime, L"not-a-version"}}, {}, {}, call},
            {"empty folder value", {{Hive::Machine, kRuntime, L""}}, {}, {}, call},
            {"channel preference in the environment",
             stableAndBeta,
             {},
             {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
             call},
            {"channel preference by machine policy",
             stableAndBeta,
             {{Hive::Machine, L"ReleaseChannelPreference", L"*", L"1", true}},
             {},
             call},
            {"channel preference by user policy for this program",
             stableAndBeta,
             {{Hive::User, L"ReleaseChannelPreference", L"loader_probe.exe", L"1"}},
             {},
             call},
            {"environment overrides the channel policy",
             stableAndBeta,
             {{Hive::Machine, L"ReleaseChannelPreference", L"*", L"1", true}},
             {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"0"}},
             call},
            {"fixed-version folder in the environment",
             stableAndBeta,
             {},
             {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"@\\122.0.3.3"}},
             call},
            {"fixed-version folder by machine policy",
             stableAndBeta,
             {{Hive::Machine, L"BrowserExecutableFolder", L"*", L"@\\122.0.3.3"}},
             {},
             call},
            {"fixed-version folder by user policy",
             stableAndBeta,
             {{Hive::User, L"BrowserExecutableFolder", L"loader_probe.exe", L"@\\122.0.3.3"}},
             {},
             call},
            {"fixed-version folder without its library",
             stableAndBeta,
             {},
             {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"@\\130.0.0.0"}},
             call},
            {"user data folder in the environment",
             stableAndBeta,
             {},
             {{L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\elsewhere"}},
             call},
            {"additional browser arguments in the environment",
             stableAndBeta,
             {},
             {{L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--lang=fr"}},
             call},
        };
        rows.insert(rows.end(), table.begin(), table.end());
    }
    // Adds a row with its own probe arguments on top of the stable and beta channels, without
    // policies or environment settings.
    auto withArguments = [&](const char* name, std::vector<std::wstring> arguments) {
        rows.push_back({name, stableAndBeta, {}, {}, std::move(arguments)});
    };
    withArguments("caller's fixed-version folder", {L"version", L"--folder=@\\122.0.3.3"});
    withArguments("caller's fixed-version folder, create",
                  {L"create", L"--folder=@\\122.0.3.3", L"--user-data=C:\\data"});
    // Differs from leaving the option out: the probe passes an empty string here, but a null
    // pointer when no --folder is given.
    withArguments("caller's empty folder", {L"version", L"--folder="});
    // Without --user-data the probe passes a null pointer for the folder.
    withArguments("no user data folder", {L"create"});
    withArguments("options with a target version", {L"create", L"--options=target:120.0.0.0"});
    // The probe strips "--options=" and then "args:", so the options object answers "--lang=fr"
    // for AdditionalBrowserArguments and nothing for the target version.
    withArguments("options with arguments", {L"create", L"--options=args:--lang=fr"});
    rows.push_back({"the runtime refuses the request",
                    stableAndBeta,
                    {},
                    {{L"ZKM_FAKE_RUNTIME_RESULT", L"80070005"}},
                    {L"create", L"--user-data=C:\\data"}});
    rows.push_back({"the runtime refuses a fixed-version request",
                    stableAndBeta,
                    {},
                    {{L"ZKM_FAKE_RUNTIME_RESULT", L"80004005"}},
                    {L"create", L"--folder=@\\122.0.3.3"}});
    rows.push_back({"environment folder over the caller's",
                    stableAndBeta,
                    {},
                    {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"@\\122.0.3.3"}},
                    {L"create", L"--folder=@\\121.0.2.2"}});
    // Each source names a different path, so the one that reaches the runtime identifies its
    // source.
    rows.push_back({"environment user data folder over the policy and the caller's",
                    stableAndBeta,
                    {{Hive::Machine, L"UserDataFolder", L"loader_probe.exe", L"C:\\machine-data"}},
                    {{L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\elsewhere"}},
                    {L"create", L"--user-data=C:\\data"}});

    // A runtime that fails, and one that is updated while the request runs.
    const std::vector<Registered> stable = {{Hive::Machine, kRuntime, L"120.0.1.1"}};
    const std::vector<std::wstring> createWithData = {L"create", L"--user-data=C:\\data"};
    auto withRuntime = [&](const char* name, std::vector<std::pair<std::wstring, std::wstring>> knobs) {
        rows.push_back({name, stable, {}, std::move(knobs), createWithData});
    };
    withRuntime("the runtime refuses once and moves between the attempts",
                {{L"ZKM_FAKE_RUNTIME_RESULT", L"80070005 0"}, {L"ZKM_FAKE_RUNTIME_MOVE", L"@\\121.0.2.2"}});
    withRuntime("the runtime completes with a failure", {{L"ZKM_FAKE_RUNTIME_COMPLETION", L"80004005"}});
    withRuntime("the runtime completes with a failure once",
                {{L"ZKM_FAKE_RUNTIME_COMPLETION", L"80004005 0"}});
    withRuntime("the runtime refuses once, then completes with a failure",
                {{L"ZKM_FAKE_RUNTIME_RESULT", L"80070005 0"}, {L"ZKM_FAKE_RUNTIME_COMPLETION", L"80004005"}});
    // The reverse order: the first request is accepted but completes with a failure, and the next
    // one is refused.
    withRuntime("the runtime completes with a failure, then refuses",
                {{L"ZKM_FAKE_RUNTIME_RESULT", L"0 80070005"}, {L"ZKM_FAKE_RUNTIME_COMPLETION", L"80004005"}});
    withRuntime(
        "the runtime completes with a failure and moves",
        {{L"ZKM_FAKE_RUNTIME_COMPLETION", L"80004005 0"}, {L"ZKM_FAKE_RUNTIME_MOVE", L"@\\121.0.2.2"}});
    withRuntime("the runtime completes with a failure and goes",
                {{L"ZKM_FAKE_RUNTIME_COMPLETION", L"80004005"}, {L"ZKM_FAKE_RUNTIME_MOVE", L"@\\130.0.0.0"}});
    withRuntime("the runtime refuses once and goes",
                {{L"ZKM_FAKE_RUNTIME_RESULT", L"80070005 0"}, {L"ZKM_FAKE_RUNTIME_MOVE", L"@\\130.0.0.0"}});
    // A client library without DllCanUnloadNow, which the loaders keep loaded.
    const std::vector<Registered> kept = {{Hive::Machine, kRuntime, L"123.0.4.4"}};
    auto withKeptRuntime = [&](const char* name, std::vector<std::pair<std::wstring, std::wstring>> knobs) {
        rows.push_back({name, kept, {}, std::move(knobs), createWithData});
    };
    withKeptRuntime("a library kept loaded: the runtime accepts", {});
    withKeptRuntime("a library kept loaded: the runtime refuses",
                    {{L"ZKM_FAKE_RUNTIME_RESULT", L"80070005"}});
    withKeptRuntime(
        "a library kept loaded: the runtime refuses once and moves",
        {{L"ZKM_FAKE_RUNTIME_RESULT", L"80070005 0"}, {L"ZKM_FAKE_RUNTIME_MOVE", L"@\\124.0.5.5"}});
    withKeptRuntime("a library kept loaded: the runtime completes with a failure",
                    {{L"ZKM_FAKE_RUNTIME_COMPLETION", L"80004005"}});

    // The user data folder policy, by the program's name and for every program ("*", not applied). Each
    // row has a caller's folder, which the policy overrides.
    auto withPolicies = [&](const char* name, std::vector<Policy> policies) {
        rows.push_back({name, stable, std::move(policies), {}, createWithData});
    };
    // The two paths differ from each other and from the caller's C:\data, so the journal shows
    // which source won when several are set.
    const Policy machineData = {Hive::Machine, L"UserDataFolder", L"loader_probe.exe", L"C:\\machine-data"};
    const Policy userData = {Hive::User, L"UserDataFolder", L"loader_probe.exe", L"C:\\user-data"};
    withPolicies("user data folder by machine policy for this program", {machineData});
    withPolicies("user data folder by user policy for this program", {userData});
    withPolicies("user data folder by both policies", {machineData, userData});
    // The "*" value sits in the machine hive and the named one in the user hive; the next row puts
    // both in the user hive, under one key.
    withPolicies("user data folder for every program by machine policy, for this one by user policy",
                 {{Hive::Machine, L"UserDataFolder", L"*", L"C:\\any-machine-data"}, userData});
    withPolicies("user data folder for every program and for this one by user policy",
                 {{Hive::User, L"UserDataFolder", L"*", L"C:\\any-user-data"}, userData});

    // ZKM_LOADER_ROWS=text runs only the rows whose name holds that text.
    const char* only = std::getenv("ZKM_LOADER_ROWS");
    for (const Row& row : rows)
    {
        // A case-sensitive search within the name. An empty text selects every row, and a text
        // found in no name selects none.
        if (only != nullptr && std::string(row.name).find(only) == std::string::npos)
            continue;
        // Also names the row in failures raised inside journalOf and setValue, whose own messages
        // do not tell which row was running.
        SCOPED_TRACE(row.name);
        std::string microsoft = journalOf(row, reference, installation, work);
        std::string builtin = journalOf(row, L"builtin", installation, work);
        // Only the Microsoft journal is filtered, so a question asked by the built-in loader
        // itself would make the row fail. EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(builtin, withoutLoadersQuestions(microsoft));
        // The newest loader is only reported: the program follows the older one.
        std::string latest = journalOf(row, newest, installation, work);
        // Prints one table line per row: name, reference journal, built-in loader, newest loader.
        // The third column applies the same filter as the check above; the fourth compares two
        // Microsoft loaders and so uses the unfiltered journals.
        std::printf("| %s | %s | %s | %s |\n", row.name, oneLine(microsoft).c_str(),
                    builtin == withoutLoadersQuestions(microsoft) ? "same" : oneLine(builtin).c_str(),
                    latest == microsoft ? "same" : oneLine(latest).c_str());
    }
    // Each run clears the registry before it starts but not after, so the last row's entries are
    // removed here.
    clearRegistry();
}

} // namespace
} // namespace zkm
