// The real program under Wine, from its start to its exit status, with the UI driver answering its notices.
#include <windows.h>

#include <gtest/gtest.h>
#include <regex>

#include "app/settings.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_driver.hpp"

namespace zkm
{
namespace
{

const std::wstring kCaption = L"ZORVEK KALMIRO MUSIC";
const std::wstring kRuntimeQuestion =
    L"Microsoft Edge WebView2 est n\u00e9cessaire. Ouvrir son t\u00e9l\u00e9chargement officiel ?";
const std::wstring kDataFolderNotice = L"Impossible de pr\u00e9parer les donn\u00e9es de l\u2019application.";
const std::wstring kWindowFailureNotice =
    L"Impossible d\u2019ouvrir le lecteur. V\u00e9rifiez WebView2 puis relancez l\u2019application.";

bool isFolder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The program copied into a folder of its own, started with a LOCALAPPDATA of the test's choosing.
// The URL handler it starts is the system folder's, the recording stand-in of the tests' fixture, which
// records into `handlerLog`. Copies of it beside the program and in the only folder of "path" are
// never started.
struct Installed
{
    test::TempFolder folder;
    test::TempFolder appData;
    test::TempFolder handler;
    std::wstring program = folder / L"ZORVEK_KALMIRO_MUSIC.exe";
    std::wstring handlerLog = handler / L"records.txt";

    Installed()
    {
        EXPECT_TRUE(test::copyFile(test::buildFile(L"bin\\ZORVEK_KALMIRO_MUSIC.exe"), program));
        EXPECT_TRUE(test::copyFile(test::buildFile(L"tools\\rundll32.exe"), handler / L"rundll32.exe"));
        EXPECT_TRUE(test::copyFile(test::buildFile(L"tools\\rundll32.exe"), folder / L"rundll32.exe"));
    }

    // The first line of each record: the command lines the handler was started with.
    std::vector<std::string> handlerCommandLines() const
    {
        std::vector<std::string> lines;
        std::string log = test::readFile(handlerLog);
        bool first = true;
        for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        {
            std::string line = log.substr(start, end - start);
            if (first)
                lines.push_back(line);
            first = line == "end";
        }
        return lines;
    }

    // Where each started handler lay.
    std::vector<std::string> handlerPrograms() const
    {
        std::vector<std::string> programs;
        std::string log = test::readFile(handlerLog);
        for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        {
            if (log.compare(start, 8, "program=") == 0)
                programs.push_back(log.substr(start + 8, end - start - 8));
        }
        return programs;
    }

    std::unique_ptr<test::ChildProcess> start(std::optional<std::wstring> localAppData,
                                              const std::wstring& arguments = L"")
    {
        test::ProcessOptions options;
        options.application = program;
        options.commandLine = L"ZORVEK_KALMIRO_MUSIC.exe" + arguments;
        options.currentDirectory = folder.path();
        options.environment = test::environmentWith({{L"LOCALAPPDATA", localAppData.value_or(L"")},
                                                     {L"PATH", handler.path()},
                                                     {L"ZKM_RUNDLL32_LOG", handlerLog}});
        return std::make_unique<test::ChildProcess>(options);
    }
};

TEST(Program, WithoutRuntimeAsksAndEndsWithStatusZeroOnEitherAnswer)
{
    for (int answer : {IDNO, IDYES})
    {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        Installed installed;
        auto process = installed.start(installed.appData.path());
        std::optional<test::DialogInfo> box = test::waitForDialog(kCaption, process->id(), 30000);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, kRuntimeQuestion);
        EXPECT_EQ(box->buttons.size(), 2u);
        // The data folder exists before the question; the engine's folder is the engine's to make.
        EXPECT_TRUE(isFolder(installed.appData / L"ZORVEK-KALMIRO-MUSIC"));
        EXPECT_FALSE(isFolder(installed.appData / L"ZORVEK-KALMIRO-MUSIC\\WebView2"));
        ASSERT_TRUE(test::pressButton(*box, answer));
        EXPECT_EQ(process->wait(30000), 0u);
        // No window was ever created.
        EXPECT_TRUE(test::topLevelWindows(process->id()).empty());
        if (answer == IDNO)
        {
            EXPECT_TRUE(installed.handlerCommandLines().empty());
        }
    }
}

TEST(Program, YesToTheRuntimeQuestionOpensTheDownloadPage)
{
    Installed installed;
    auto process = installed.start(installed.appData.path());
    std::optional<test::DialogInfo> box = test::waitForDialog(kCaption, process->id(), 30000);
    ASSERT_TRUE(box);
    ASSERT_TRUE(test::pressButton(*box, IDYES));
    EXPECT_EQ(process->wait(30000), 0u);
    // The handler runs on its own and may record after the program has ended.
    std::vector<std::string> commandLines;
    for (int waited = 0; waited < 20000 && commandLines.empty(); waited += 100)
    {
        Sleep(100);
        commandLines = installed.handlerCommandLines();
    }
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(commandLines, std::vector<std::string>{"rundll32.exe url.dll,FileProtocolHandler " +
                                                     std::string(settings::kDownloadPage)});
    EXPECT_EQ(installed.handlerPrograms(),
              std::vector<std::string>{win32::fromWide(std::wstring(system, length) + L"\\rundll32.exe")});
}

TEST(Program, WithoutLocalAppDataUsesTheCurrentDirectoryAndIgnoresArguments)
{
    Installed installed;
    auto process = installed.start(std::nullopt, L" --verbose /x \"C:\\some file\"");
    std::optional<test::DialogInfo> box = test::waitForDialog(kCaption, process->id(), 30000);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, kRuntimeQuestion);
    EXPECT_TRUE(isFolder(installed.folder / L"ZORVEK-KALMIRO-MUSIC"));
    test::pressButton(*box, IDNO);
    EXPECT_EQ(process->wait(30000), 0u);
}

TEST(Program, AFileInPlaceOfTheDataFolderGivesTheDataFolderNotice)
{
    Installed installed;
    ASSERT_TRUE(test::writeFile(installed.appData / L"ZORVEK-KALMIRO-MUSIC", "not a folder"));
    auto process = installed.start(installed.appData.path());
    std::optional<test::DialogInfo> box = test::waitForDialog(kCaption, process->id(), 30000);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, kDataFolderNotice);
    EXPECT_EQ(box->buttons.size(), 1u);
    test::pressButton(*box, IDOK);
    EXPECT_EQ(process->wait(30000), 0u);
    EXPECT_EQ(test::readFile(installed.appData / L"ZORVEK-KALMIRO-MUSIC"), "not a folder");
}

// The built-in loader finds a runtime registered for this user, but the engine cannot be requested
// through it: the window opens, stays empty, and the window failure notice follows.
TEST(Program, WithTheBuiltInLoaderAnEngineThatCannotBeRequestedGivesTheWindowFailureNotice)
{
    const std::wstring runtime = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::wstring clients = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\" + runtime;
    const std::wstring clientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\" + runtime;
    test::TempFolder runtimeRoot;
    auto setValue = [](const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        win32::UniqueKey handle;
        RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, handle.put(),
                        nullptr);
        RegSetValueExW(handle.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    // Removed however the test ends: the other tests expect no runtime.
    struct Cleanup
    {
        const std::wstring& clients;
        const std::wstring& clientState;
        ~Cleanup()
        {
            RegDeleteKeyExW(HKEY_CURRENT_USER, clients.c_str(), 0, 0);
            RegDeleteKeyExW(HKEY_CURRENT_USER, clientState.c_str(), 0, 0);
        }
    } cleanup{clients, clientState};
    setValue(clients, L"pv", L"131.0.2903.146");
    // The version folder's name is the runtime's version; a folder without the client library would be
    // no runtime at all.
    std::wstring versionFolder = runtimeRoot / L"131.0.2903.146";
    CreateDirectoryW(versionFolder.c_str(), nullptr);
    setValue(clientState, L"EBWebView", versionFolder);
    struct Row
    {
        const char* name;
        bool libraryPresent;
        std::string line; // a regular expression
    } rows[] = {
        {"request refused", true, "Result: 80070005"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.libraryPresent)
        {
            ASSERT_TRUE(test::installStandInClient(versionFolder));
        }
        Installed installed;
        test::ProcessOptions options;
        options.application = installed.program;
        options.commandLine = L"ZORVEK_KALMIRO_MUSIC.exe";
        options.currentDirectory = installed.folder.path();
        options.environment = test::environmentWith(
            {{L"LOCALAPPDATA", installed.appData.path()}, {L"ZKM_FAKE_RUNTIME_RESULT", L"80070005"}});
        test::ChildProcess process(options);
        std::optional<test::DialogInfo> box = test::waitForDialog(kCaption, process.id(), 30000);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, kWindowFailureNotice);
        EXPECT_TRUE(test::waitForWindow(L"webview", process.id(), 0));
        test::pressButton(*box, IDOK);
        EXPECT_EQ(process.wait(30000), 0u);
        EXPECT_TRUE(std::regex_match(
            process.output(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )" + row.line + "\r?\n")))
            << process.output();
    }
}

} // namespace
} // namespace zkm
