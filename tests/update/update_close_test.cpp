// The staged update when the window closes: the real program (signed by the operator's throwaway
// certificate, with the stand-in engine beside it) starts the staged installer, a recording stand-in
// of version 1.0.2 signed alike, with /S and its own process id, only when the listener closed the
// window, never while Windows ends the session, never a staged file changed meanwhile, and never from
// an unsigned program.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win32/wide.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_driver.hpp"

namespace zkm
{
namespace
{

const std::wstring kTitle = L"ZORVEK KALMIRO MUSIC \u00B7 1.0.1";
const std::wstring kStagedName = L"ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe";

std::wstring updateFile(std::wstring_view name)
{
    return test::windowsPathOf(ZKM_UPDATE_FILES_DIR) + L"\\" + std::wstring(name);
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

enum class Program
{
    Signed,
    Unsigned,
};

struct Installed
{
    test::TempFolder folder;
    test::TempFolder appData;
    std::wstring update = appData / L"ZORVEK-KALMIRO-MUSIC\\Update";
    std::wstring log = appData / L"installer.log";

    explicit Installed(Program program)
    {
        EXPECT_TRUE(test::copyFile(
            updateFile(program == Program::Signed ? L"program-signed.exe" : L"program-unsigned.exe"),
            folder / L"ZORVEK_KALMIRO_MUSIC.exe"));
        EXPECT_TRUE(
            test::copyFile(test::buildFile(L"engine\\WebView2Loader.dll"), folder / L"WebView2Loader.dll"));
        // The staged update as a check of the program leaves it: the installer and its manifest.
        CreateDirectoryW((appData / L"ZORVEK-KALMIRO-MUSIC").c_str(), nullptr);
        CreateDirectoryW(update.c_str(), nullptr);
        EXPECT_TRUE(
            test::copyFile(updateFile(L"files\\recording\\" + kStagedName), update + L"\\" + kStagedName));
        EXPECT_TRUE(test::copyFile(updateFile(L"files\\recording\\update.json"), update + L"\\staged.json"));
    }

    std::unique_ptr<test::ChildProcess> start()
    {
        test::ProcessOptions options;
        options.application = folder / L"ZORVEK_KALMIRO_MUSIC.exe";
        options.commandLine = L"ZORVEK_KALMIRO_MUSIC.exe";
        options.currentDirectory = folder.path();
        options.environment =
            test::environmentWith({{L"LOCALAPPDATA", appData.path()}, {L"ZKM_INSTALLER_LOG", log}});
        return std::make_unique<test::ChildProcess>(options);
    }

    HWND waitForPlayerWindow(DWORD processId)
    {
        ULONGLONG deadline = GetTickCount64() + 60000;
        do
        {
            std::optional<test::WindowInfo> window = test::waitForWindow(L"webview", processId, 0);
            if (window && window->title == kTitle)
                return window->window;
            Sleep(50);
        } while (GetTickCount64() < deadline);
        return nullptr;
    }

    // What the recording installer wrote, once it has had the time to start and write.
    std::string installerRecord(bool expected)
    {
        ULONGLONG deadline = GetTickCount64() + (expected ? 30000 : 3000);
        while (GetTickCount64() < deadline && !exists(log))
            Sleep(50);
        Sleep(200);
        return test::readFile(log);
    }
};

// How the window goes: the messages sent to it in order, then WM_CLOSE.
struct Close
{
    const char* name;
    Program program;
    std::vector<std::pair<UINT, WPARAM>> before;
    bool changeStaged; // the staged installer is changed on disk before the close
    bool started;
};

TEST(UpdateClose, StartsTheStagedInstallerOnlyWhenTheListenerClosesTheWindow)
{
    const Close cases[] = {
        {"closed by the listener", Program::Signed, {}, false, true},
        {"Windows ends the session",
         Program::Signed,
         {{WM_QUERYENDSESSION, 0}, {WM_ENDSESSION, TRUE}},
         false,
         false},
        {"Windows asks, then calls the end off",
         Program::Signed,
         {{WM_QUERYENDSESSION, 0}, {WM_ENDSESSION, FALSE}},
         false,
         true},
        {"the staged installer changed meanwhile", Program::Signed, {}, true, false},
        {"an unsigned program", Program::Unsigned, {}, false, false},
    };
    for (const Close& c : cases)
    {
        SCOPED_TRACE(c.name);
        Installed installed(c.program);
        auto process = installed.start();
        HWND window = installed.waitForPlayerWindow(process->id());
        ASSERT_NE(window, nullptr);
        for (auto [message, wParam] : c.before)
        {
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(window, message, wParam, 0, SMTO_ABORTIFHUNG, 10000, &answer);
        }
        if (c.changeStaged)
        {
            ASSERT_TRUE(test::writeFile(installed.update + L"\\" + kStagedName, "MZ changed"));
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(process->wait(60000), 0u);
        std::string record = installed.installerRecord(c.started);
        if (c.started)
        {
            const std::string started =
                "ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe\" /S /WAITPID=" + std::to_string(process->id()) +
                " /WAITSECONDS=60";
            EXPECT_NE(record.find(started), std::string::npos) << record;
            EXPECT_NE(process->output().find("Update: version 1.0.2 is being installed"), std::string::npos)
                << process->output();
            // It stays until a program of its version finds it installed.
            EXPECT_TRUE(exists(installed.update + L"\\" + kStagedName));
        }
        else
        {
            EXPECT_EQ(record, "") << process->output();
        }
        if (c.changeStaged)
        {
            EXPECT_NE(process->output().find("Update: the staged installer is refused: "), std::string::npos)
                << process->output();
            EXPECT_FALSE(exists(installed.update + L"\\" + kStagedName));
        }
    }
}

} // namespace
} // namespace zkm
