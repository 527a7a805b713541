// The real program under Wine with the stand-in engine beside it: what the engine is told while the
// window is minimised and restored, also after its browser is lost; the title bar and the backgrounds in
// Windows' dark and light app modes, from the start and after a change while the program runs.
//
// Wine's dwmapi.dll accepts every window attribute and keeps none, so the title bar's is read from a
// recording dwmapi.dll put in the test prefix's system folder for the time of a test (Wine loads a
// library found there as it is, in place of its own). The program is copied under a name of its own, for
// which the prefix's Wine reports the Windows version a row asks for.
#include <windows.h>

#include <cwchar>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/wide.hpp"
#include "tests/support/engine_driver.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_driver.hpp"

namespace zkm
{
namespace
{

using Json = test::EngineDriver::Json;

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr COLORREF kDark = RGB(0x20, 0x20, 0x20);

// The user's app mode for the time of a test; what was there before comes back at its end.
class AppMode
{
  public:
    explicit AppMode(DWORD appsUseLightTheme)
    {
        DWORD value = 0;
        DWORD bytes = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                         &value, &bytes) == ERROR_SUCCESS)
            m_before = value;
        set(appsUseLightTheme);
    }
    ~AppMode()
    {
        if (m_before)
            set(*m_before);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
    }
    AppMode(const AppMode&) = delete;
    AppMode& operator=(const AppMode&) = delete;

    void set(DWORD appsUseLightTheme)
    {
        EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_DWORD,
                                  &appsUseLightTheme, sizeof appsUseLightTheme),
                  ERROR_SUCCESS);
    }

  private:
    std::optional<DWORD> m_before;
};

// The program's name in these tests: the Windows version Wine reports is set for it alone.
constexpr wchar_t kProgram[] = L"zkm_window_looks.exe";

// The Windows version Wine reports to the program ("win10": 10.0.18362) for the time of a test; without
// it, the prefix's own (6.1.7601).
class WineVersion
{
  public:
    explicit WineVersion(const wchar_t* version)
    {
        if (version == nullptr)
            return;
        EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), L"Version", REG_SZ, version,
                                  static_cast<DWORD>((std::wcslen(version) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    ~WineVersion()
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str());
    }
    WineVersion(const WineVersion&) = delete;
    WineVersion& operator=(const WineVersion&) = delete;

  private:
    std::wstring m_key = std::wstring(L"Software\\Wine\\AppDefaults\\") + kProgram;
};

// The recording dwmapi.dll in the system folder, Wine's own kept beside it and put back at the end.
class DwmStandIn
{
  public:
    DwmStandIn()
    {
        // A test that ended without putting Wine's back has left the stand-in in place: keep the system's.
        if (GetFileAttributesW(m_kept.c_str()) == INVALID_FILE_ATTRIBUTES)
        {
            EXPECT_TRUE(MoveFileW(m_system.c_str(), m_kept.c_str())) << GetLastError();
        }
        EXPECT_TRUE(CopyFileW(test::buildFile(L"stand_in\\dwmapi.dll").c_str(), m_system.c_str(), FALSE))
            << GetLastError();
    }
    ~DwmStandIn()
    {
        EXPECT_TRUE(MoveFileExW(m_kept.c_str(), m_system.c_str(), MOVEFILE_REPLACE_EXISTING))
            << GetLastError();
    }
    DwmStandIn(const DwmStandIn&) = delete;
    DwmStandIn& operator=(const DwmStandIn&) = delete;

    const std::wstring& log() const
    {
        return m_log;
    }
    // The calls recorded so far, one "DwmSetWindowAttribute ATTRIBUTE VALUE" each.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::istringstream text(test::readFile(m_log));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

  private:
    static std::wstring systemFile(const wchar_t* name)
    {
        wchar_t folder[MAX_PATH];
        UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        return std::wstring(folder, length) + L"\\" + name;
    }
    std::wstring m_system = systemFile(L"dwmapi.dll");
    std::wstring m_kept = systemFile(L"dwmapi.dll.system");
    test::TempFolder m_folder;
    std::wstring m_log = m_folder / L"dwm.log";
};

// The program and the stand-in engine copied into a folder of their own.
struct Installed
{
    test::TempFolder folder;
    test::TempFolder appData;

    Installed()
    {
        EXPECT_TRUE(test::copyFile(test::buildFile(L"bin\\ZORVEK_KALMIRO_MUSIC.exe"), folder / kProgram));
        EXPECT_TRUE(
            test::copyFile(test::buildFile(L"engine\\WebView2Loader.dll"), folder / L"WebView2Loader.dll"));
    }

    // With `dwm`, the recording dwmapi.dll writes to its log.
    std::unique_ptr<test::ChildProcess> start(const DwmStandIn* dwm = nullptr)
    {
        std::vector<std::pair<std::wstring, std::wstring>> knobs = {{L"LOCALAPPDATA", appData.path()}};
        if (dwm != nullptr)
            knobs.emplace_back(L"ZKM_DWM_LOG", dwm->log());
        test::ProcessOptions options;
        options.application = folder / kProgram;
        options.commandLine = kProgram;
        options.currentDirectory = folder.path();
        options.environment = test::environmentWith(knobs);
        return std::make_unique<test::ChildProcess>(options);
    }
};

bool isNavigation(const Json& message)
{
    std::string call = message.value("call", "");
    return call == "Navigate" || call == "NavigateToString";
}

// The engine's calls up to and with the next navigation (the built-in page: the player host of the
// tests' build never resolves); empty when none comes.
std::vector<Json> callsUntilNavigation(test::EngineDriver& driver)
{
    std::vector<Json> calls;
    for (Json message = driver.next(30000); !message.is_null(); message = driver.next(30000))
    {
        calls.push_back(message);
        if (isNavigation(message))
            return calls;
    }
    return {};
}

std::vector<std::string> namesOf(const std::vector<Json>& calls, std::initializer_list<const char*> kept)
{
    std::vector<std::string> names;
    for (const Json& call : calls)
        for (const char* name : kept)
            if (call.value("call", "") == name)
                names.push_back(name);
    return names;
}

const Json* find(const std::vector<Json>& calls, const std::string& name)
{
    for (const Json& call : calls)
        if (call.value("call", "") == name)
            return &call;
    return nullptr;
}

// What the engine is told when the window's size changes (its visibility, and its memory target).
std::pair<bool, int> showingAfter(test::EngineDriver& driver)
{
    Json visible = driver.nextCall("put_IsVisible");
    Json memory = driver.nextCall("put_MemoryUsageTargetLevel");
    EXPECT_TRUE(visible.is_object() && memory.is_object());
    return {visible.value("value", true), memory.value("value", -1)};
}

// A colour of the screen, read back from the display where the window is drawn.
COLORREF screenColourAt(POINT at)
{
    HDC screen = GetDC(nullptr);
    COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

// The middle of the window's client area, on the screen.
POINT clientMiddle(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    POINT middle{client.right / 2, client.bottom / 2};
    ClientToScreen(window, &middle);
    return middle;
}

bool waitForColour(HWND window, COLORREF colour)
{
    for (ULONGLONG deadline = GetTickCount64() + 10000; GetTickCount64() < deadline; Sleep(50))
        if (screenColourAt(clientMiddle(window)) == colour)
            return true;
    return false;
}

HWND programWindow(DWORD processId)
{
    std::optional<test::WindowInfo> window = test::waitForWindow(L"webview", processId, 30000);
    return window ? window->window : nullptr;
}

void close(test::ChildProcess& process, HWND window)
{
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.wait(30000), 0u);
}

TEST(ProgramLooks, AMinimisedWindowHidesItsEngineAndAimsAtLowMemoryUntilRestored)
{
    AppMode light(1);
    test::EngineDriver driver;
    Installed installed;
    auto process = installed.start();
    ASSERT_TRUE(driver.accept());
    ASSERT_FALSE(callsUntilNavigation(driver).empty());
    HWND window = programWindow(process->id());
    ASSERT_TRUE(window);

    struct Row
    {
        const char* what;
        int show;
        bool visible;
        int memory;
    } rows[] = {
        {"minimised", SW_MINIMIZE, false, 1},
        {"restored", SW_RESTORE, true, 0},
        {"minimised again", SW_MINIMIZE, false, 1},
        {"maximised from the taskbar", SW_SHOWMAXIMIZED, true, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ShowWindowAsync(window, row.show);
        EXPECT_EQ(showingAfter(driver), std::make_pair(row.visible, row.memory));
    }
    // Resized while shown: the engine is not told again.
    SetWindowPos(window, nullptr, 0, 0, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    ShowWindowAsync(window, SW_RESTORE);
    std::vector<Json> later = driver.messages(1000);
    EXPECT_FALSE(find(later, "put_IsVisible"));
    EXPECT_FALSE(find(later, "put_MemoryUsageTargetLevel"));
    close(*process, window);
}

// A minimised player that plays is not an inactive program: its engine aims at low memory only while it is
// silent, and goes back to normal as soon as audio starts.
TEST(ProgramLooks, AMinimisedEngineAimsAtLowMemoryOnlyWhileNothingPlays)
{
    AppMode light(1);
    test::EngineDriver driver;
    Installed installed;
    auto process = installed.start();
    ASSERT_TRUE(driver.accept());
    ASSERT_FALSE(callsUntilNavigation(driver).empty());
    HWND window = programWindow(process->id());
    ASSERT_TRUE(window);

    auto audio = [&](bool playing) {
        driver.sendEvent(Json{{"event", "documentPlayingAudio"}, {"playing", playing}});
    };
    ShowWindowAsync(window, SW_MINIMIZE);
    EXPECT_EQ(showingAfter(driver), std::make_pair(false, 1));
    audio(true);
    EXPECT_EQ(driver.nextCall("put_MemoryUsageTargetLevel").value("value", -1), 0);
    audio(false);
    EXPECT_EQ(driver.nextCall("put_MemoryUsageTargetLevel").value("value", -1), 1);
    // Minimised again while it plays: hidden, at the normal level. The engine's word and the window's
    // minimising come in either order; the level ends normal.
    ShowWindowAsync(window, SW_RESTORE);
    EXPECT_EQ(showingAfter(driver), std::make_pair(true, 0));
    audio(true);
    ShowWindowAsync(window, SW_MINIMIZE);
    std::pair<bool, int> minimised = showingAfter(driver);
    EXPECT_FALSE(minimised.first);
    if (minimised.second == 1)
        EXPECT_EQ(driver.nextCall("put_MemoryUsageTargetLevel").value("value", -1), 0);
    else
        EXPECT_EQ(minimised.second, 0);
    close(*process, window);
}

// The new engine after a lost browser starts as the window is: hidden and aiming at low memory while it
// is minimised, on a dark background in dark mode, all of it before the page is loaded into it.
TEST(ProgramLooks, ANewEngineStartsAsTheWindowIsBeforeItsFirstPage)
{
    AppMode dark(0);
    test::EngineDriver driver;
    Installed installed;
    auto process = installed.start();
    ASSERT_TRUE(driver.accept());
    ASSERT_FALSE(callsUntilNavigation(driver).empty());
    HWND window = programWindow(process->id());
    ASSERT_TRUE(window);
    ShowWindowAsync(window, SW_MINIMIZE);
    ASSERT_EQ(showingAfter(driver), std::make_pair(false, 1));

    driver.sendEvent({{"event", "processFailed"}, {"kind", 0}, {"reason", 3}, {"exitCode", 1}});
    driver.sendEvent({{"event", "browserProcessExited"}, {"kind", 1}, {"pid", 4242}});
    // Created on the window's background: the engine shows it from its first frame.
    Json created = driver.nextCall("CreateCoreWebView2ControllerWithOptions");
    ASSERT_TRUE(created.is_object());
    EXPECT_EQ(created["background"], (Json{{"a", 255}, {"r", 32}, {"g", 32}, {"b", 32}}));
    std::vector<Json> calls = callsUntilNavigation(driver);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(namesOf(calls, {"put_DefaultBackgroundColor", "put_IsVisible", "put_MemoryUsageTargetLevel",
                              "Navigate", "NavigateToString"}),
              (std::vector<std::string>{"put_DefaultBackgroundColor", "put_IsVisible",
                                        "put_MemoryUsageTargetLevel", "NavigateToString"}));
    const Json* background = find(calls, "put_DefaultBackgroundColor");
    ASSERT_TRUE(background);
    EXPECT_EQ(*background,
              (Json{{"call", "put_DefaultBackgroundColor"}, {"a", 255}, {"r", 32}, {"g", 32}, {"b", 32}}));
    EXPECT_FALSE(find(calls, "put_IsVisible")->value("value", true));
    EXPECT_EQ(find(calls, "put_MemoryUsageTargetLevel")->value("value", -1), 1);

    ShowWindowAsync(window, SW_RESTORE);
    EXPECT_EQ(showingAfter(driver), std::make_pair(true, 0));
    close(*process, window);
}

TEST(ProgramLooks, TheTitleBarAndTheBackgroundsFollowTheAppModeFromTheStart)
{
    struct Row
    {
        const char* what;
        DWORD appsUseLightTheme;
        const wchar_t* windows; // as Wine names it; null: the prefix's own
        std::vector<std::string> dwm;
        std::optional<int> background; // none: the engine is not told
    } rows[] = {
        {"dark on Windows 10 1903: the attribute of the builds before 20H1",
         0,
         L"win10",
         {"DwmSetWindowAttribute 19 1"},
         32},
        {"dark on Windows 7: no dark title bar, but dark backgrounds", 0, nullptr, {}, 32},
        {"light: as the system draws a window", 1, L"win10", {}, std::nullopt},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        AppMode mode(row.appsUseLightTheme);
        WineVersion version(row.windows);
        DwmStandIn dwm;
        test::EngineDriver driver;
        Installed installed;
        auto process = installed.start(&dwm);
        ASSERT_TRUE(driver.accept());
        // The title bar is set before the window is shown, before the engine is asked for.
        ASSERT_TRUE(driver.nextCall("CreateCoreWebView2EnvironmentWithOptions").is_object());
        EXPECT_EQ(dwm.calls(), row.dwm);
        // The engine's background is set before anything is loaded into it.
        std::vector<Json> calls = callsUntilNavigation(driver);
        ASSERT_FALSE(calls.empty());
        // In dark mode the controller is created on the dark background, where the runtime takes options.
        const Json* created = find(calls, row.background ? "CreateCoreWebView2ControllerWithOptions"
                                                         : "CreateCoreWebView2Controller");
        ASSERT_TRUE(created);
        if (row.background)
        {
            EXPECT_EQ(
                (*created)["background"],
                (Json{{"a", 255}, {"r", *row.background}, {"g", *row.background}, {"b", *row.background}}));
        }
        const Json* background = find(calls, "put_DefaultBackgroundColor");
        EXPECT_EQ(background != nullptr, row.background.has_value());
        if (background && row.background)
        {
            EXPECT_EQ(*background, (Json{{"call", "put_DefaultBackgroundColor"},
                                         {"a", 255},
                                         {"r", *row.background},
                                         {"g", *row.background},
                                         {"b", *row.background}}));
        }
        HWND window = programWindow(process->id());
        ASSERT_TRUE(window);
        // The stand-in engine draws nothing here: the client area shows the window's own background.
        if (row.background)
        {
            EXPECT_TRUE(waitForColour(window, kDark)) << std::hex << screenColourAt(clientMiddle(window));
        }
        close(*process, window);
        EXPECT_EQ(dwm.calls(), row.dwm);
    }
}

TEST(ProgramLooks, AChangeOfAppModeWhileTheProgramRunsIsFollowed)
{
    AppMode mode(1);
    WineVersion version(L"win10");
    DwmStandIn dwm;
    test::EngineDriver driver;
    Installed installed;
    auto process = installed.start(&dwm);
    ASSERT_TRUE(driver.accept());
    ASSERT_FALSE(callsUntilNavigation(driver).empty());
    HWND window = programWindow(process->id());
    ASSERT_TRUE(window);

    struct Row
    {
        const char* what;
        DWORD appsUseLightTheme;
        const wchar_t* area;
        std::optional<int> background; // none: the engine is not told
        std::vector<std::string> dwm;
    } rows[] = {
        {"another setting changed", 0, L"Policy", std::nullopt, {}},
        {"to dark", 0, L"ImmersiveColorSet", 32, {"DwmSetWindowAttribute 19 1"}},
        {"told again, unchanged", 0, L"ImmersiveColorSet", std::nullopt, {"DwmSetWindowAttribute 19 1"}},
        {"back to light",
         1,
         L"ImmersiveColorSet",
         255,
         {"DwmSetWindowAttribute 19 1", "DwmSetWindowAttribute 19 0"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        mode.set(row.appsUseLightTheme);
        // Handled before the call returns: the title bar's attribute is set by then.
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(row.area),
                                        SMTO_ABORTIFHUNG, 10000, &result));
        EXPECT_EQ(dwm.calls(), row.dwm);
        if (!row.background)
        {
            EXPECT_FALSE(find(driver.messages(), "put_DefaultBackgroundColor"));
            continue;
        }
        Json background = driver.nextCall("put_DefaultBackgroundColor");
        EXPECT_EQ(background, (Json{{"call", "put_DefaultBackgroundColor"},
                                    {"a", 255},
                                    {"r", *row.background},
                                    {"g", *row.background},
                                    {"b", *row.background}}));
        // The client area is drawn again in the new colour.
        auto level = static_cast<BYTE>(*row.background);
        EXPECT_TRUE(waitForColour(window, RGB(level, level, level)))
            << std::hex << screenColourAt(clientMiddle(window));
    }
    close(*process, window);
}

} // namespace
} // namespace zkm
