// A library planted beside the program (a downloads folder) is never loaded: the shipped programs import
// only Windows' known DLLs, and a winhttp.dll lying there is used neither at start nor by the probe.
#include <windows.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>

#include "platform/win32/wide.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/pe_file.hpp"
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

// Windows takes the known DLLs (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs) and
// the API sets from its own folder only; any other library that a program imports is looked for in the
// program's folder first, before a line of the program runs. So every other system library (WinHTTP,
// version.dll, ...) must be loaded at run time by its full path, never imported.
TEST(PlantedLibrary, TheShippedProgramsImportOnlyKnownDlls)
{
    constexpr std::string_view kKnown[] = {
        "kernel32.dll", "user32.dll",   "gdi32.dll",   "advapi32.dll", "ole32.dll",    "oleaut32.dll",
        "msvcrt.dll",   "shell32.dll",  "shlwapi.dll", "combase.dll",  "rpcrt4.dll",   "sechost.dll",
        "ws2_32.dll",   "comdlg32.dll", "imm32.dll",   "msctf.dll",    "setupapi.dll", "shcore.dll",
        "psapi.dll",    "normaliz.dll", "nsi.dll",     "wldap32.dll",  "clbcatq.dll",  "coml2.dll",
        "gdiplus.dll",  "imagehlp.dll"};
    for (const wchar_t* program : {L"bin\\ZORVEK_KALMIRO_MUSIC.exe", L"bin\\zkm-check.exe"})
    {
        SCOPED_TRACE(win32::fromWide(program));
        test::PeFile pe(test::buildFile(program));
        std::vector<std::string> imports = pe.importedLibraries();
        EXPECT_FALSE(imports.empty());
        for (const std::string& name : imports)
            EXPECT_TRUE(name.starts_with("api-ms-win-") ||
                        std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown))
                << "imports " << name;
    }
}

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
