// A winhttp.dll planted beside the program (a downloads folder) is never loaded: not when the program
// starts, and not when the probe needs WinHTTP.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_driver.hpp"

namespace zkm
{
namespace
{

const std::wstring kTitle = L"ZORVEK KALMIRO MUSIC \u00B7 1.0.1";

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder holding the planted library and the programs copied beside it.
struct Planted
{
    test::TempFolder folder;
    std::wstring marker = folder / L"winhttp.dll.loaded";

    Planted()
    {
        EXPECT_TRUE(test::copyFile(test::buildFile(L"planted\\winhttp.dll"), folder / L"winhttp.dll"));
    }
    // Under Wine the test runs with WINEDLLOVERRIDES preferring a native winhttp.dll (tests/CMakeLists.txt),
    // which its children inherit: Wine then looks for one as Windows does.
    test::ProcessOptions options(
        const std::wstring& program, const std::wstring& arguments,
        const std::vector<std::pair<std::wstring, std::wstring>>& variables = {}) const
    {
        test::ProcessOptions options;
        options.application = folder / program;
        options.commandLine = program + arguments;
        options.currentDirectory = folder.path();
        options.environment = test::environmentWith(variables);
        return options;
    }
};

// The library is really found where it lies: a program that imports WinHTTP the ordinary way loads it.
TEST(PlantedLibrary, IsLoadedByAProgramImportingWinHttp)
{
    Planted planted;
    ASSERT_TRUE(test::copyFile(test::buildFile(L"tools\\imports_winhttp.exe"),
                               planted.folder / L"imports_winhttp.exe"));
    test::ProcessResult result = test::runProcess(planted.options(L"imports_winhttp.exe", L""));
    EXPECT_EQ(result.output, "no platform");
    EXPECT_TRUE(exists(planted.marker));
}

TEST(PlantedLibrary, TheProbeDoesNotLoadIt)
{
    Planted planted;
    ASSERT_TRUE(
        test::copyFile(test::buildFile(L"tools\\probe_player.exe"), planted.folder / L"probe_player.exe"));
    test::ProcessResult result =
        test::runProcess(planted.options(L"probe_player.exe", L" https://player.zkm.example/ 3000"));
    EXPECT_EQ(result.exitCode, 1u); // unavailable: the name resolves nowhere
    EXPECT_EQ(result.output.rfind("unavailable ", 0), 0u) << result.output;
    EXPECT_FALSE(exists(planted.marker));
}

TEST(PlantedLibrary, TheProgramDoesNotLoadItFromStartToExit)
{
    Planted planted;
    test::TempFolder appData;
    ASSERT_TRUE(test::copyFile(test::buildFile(L"bin\\ZORVEK_KALMIRO_MUSIC.exe"),
                               planted.folder / L"ZORVEK_KALMIRO_MUSIC.exe"));
    ASSERT_TRUE(test::copyFile(test::buildFile(L"engine\\WebView2Loader.dll"),
                               planted.folder / L"WebView2Loader.dll"));
    test::ProcessOptions options =
        planted.options(L"ZORVEK_KALMIRO_MUSIC.exe", L"", {{L"LOCALAPPDATA", appData.path()}});
    test::ChildProcess process(options);

    // The title is set before the probe; a close request is handled by the window loop, which runs
    // only once the probe has ended.
    std::optional<test::WindowInfo> window;
    for (ULONGLONG deadline = GetTickCount64() + 60000; GetTickCount64() < deadline; Sleep(50))
    {
        window = test::waitForWindow(L"webview", process.id(), 0);
        if (window && window->title == kTitle)
            break;
    }
    ASSERT_TRUE(window && window->title == kTitle);
    PostMessageW(window->window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.wait(60000), 0u);
    EXPECT_FALSE(exists(planted.marker));
}

} // namespace
} // namespace zkm
