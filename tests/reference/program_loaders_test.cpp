// The real program, once with Microsoft's WebView2Loader.dll beside it and once with its built-in loader,
// against the same stand-in runtime registered for this user: the same call must reach the runtime. The
// runtime refuses the request, so each run ends with the window failure notice, which the UI driver
// closes.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win32/handle.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_driver.hpp"

namespace zkm
{
namespace
{

const std::wstring kClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::string runProgram(bool microsoftsLoader, const std::wstring& appData, const std::wstring& journal)
{
    test::TempFolder folder;
    std::wstring program = folder / L"ZORVEK_KALMIRO_MUSIC.exe";
    EXPECT_TRUE(test::copyFile(test::buildFile(L"bin\\ZORVEK_KALMIRO_MUSIC.exe"), program));
    if (microsoftsLoader)
    {
        EXPECT_TRUE(
            test::copyFile(test::windowsPathOf(ZKM_REFERENCE_LOADER), folder / L"WebView2Loader.dll"));
    }
    DeleteFileW(journal.c_str());
    test::ProcessOptions options;
    options.application = program;
    options.commandLine = L"ZORVEK_KALMIRO_MUSIC.exe";
    options.currentDirectory = folder.path();
    options.environment = test::environmentWith({{L"LOCALAPPDATA", appData},
                                                 {L"ZKM_FAKE_RUNTIME_LOG", journal},
                                                 {L"ZKM_FAKE_RUNTIME_RESULT", L"80070005"}});
    test::ChildProcess process(options);
    std::optional<test::DialogInfo> box = test::waitForDialog(L"ZORVEK KALMIRO MUSIC", process.id(), 60000);
    EXPECT_TRUE(box);
    if (box)
        test::pressButton(*box, IDOK);
    EXPECT_EQ(process.wait(30000), 0u);
    return test::readFile(journal);
}

TEST(ProgramLoaders, BothLoadersStartTheRuntimeTheSameWay)
{
    test::TempFolder runtimeRoot;
    std::wstring versionFolder = runtimeRoot / L"131.0.2903.146";
    std::wstring x64 = versionFolder + L"\\EBWebView\\x64";
    CreateDirectoryW(versionFolder.c_str(), nullptr);
    CreateDirectoryW((versionFolder + L"\\EBWebView").c_str(), nullptr);
    CreateDirectoryW(x64.c_str(), nullptr);
    ASSERT_TRUE(test::copyFile(test::buildFile(L"fake_runtime\\EmbeddedBrowserWebView.dll"),
                               x64 + L"\\EmbeddedBrowserWebView.dll"));
    {
        win32::UniqueKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kClientState.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  key.put(), nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key.get(), L"EBWebView", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(versionFolder.c_str()),
                       static_cast<DWORD>((versionFolder.size() + 1) * sizeof(wchar_t)));
    }
    // Removed however the test ends: the other tests expect no runtime.
    struct Cleanup
    {
        ~Cleanup()
        {
            RegDeleteKeyExW(HKEY_CURRENT_USER, kClientState.c_str(), 0, 0);
        }
    } cleanup;

    test::TempFolder appData;
    std::wstring journal = runtimeRoot / L"journal.txt";
    std::string microsoft = runProgram(true, appData.path(), journal);
    std::string builtin = runProgram(false, appData.path(), journal);
    EXPECT_NE(microsoft.find("runtime: library="), std::string::npos) << microsoft;
    EXPECT_EQ(builtin, microsoft);
}

} // namespace
} // namespace zkm
