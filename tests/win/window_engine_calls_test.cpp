// What the main window asks of its engine, read from the stand-in engine's relay by the tests' engine
// driver: the start-up calls in order, and the window's messages turned into engine calls (bounds,
// position, focus) and permission answers.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "tests/support/engine_driver.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{
namespace
{

using Json = nlohmann::json;

std::vector<std::string> names(const std::vector<Json>& calls)
{
    std::vector<std::string> result;
    for (const Json& call : calls)
        result.push_back(call.value("call", call.value("reply", std::string("?"))));
    return result;
}

const Json* find(const std::vector<Json>& calls, const std::string& name)
{
    for (const Json& call : calls)
        if (call.value("call", "") == name || call.value("reply", "") == name)
            return &call;
    return nullptr;
}

// One test: the engine connects to its driver once per process.
TEST(WindowEngineCalls, StartsTheEngineInOrderAndTurnsWindowMessagesIntoEngineCalls)
{
    test::EngineDriver driver;
    WindowSettings settings = mainWindowSettings("C:\\users\\test\\ZORVEK-KALMIRO-MUSIC\\WebView2");

    std::unique_ptr<MainWindow> window = openMainWindow(settings, test::standInEngine());
    ASSERT_TRUE(window);
    ASSERT_TRUE(driver.accept());
    HWND hwnd = dynamic_cast<MainWindowWin&>(*window).window();

    std::vector<Json> calls = driver.messages();
    // The window was activated while the engine started: the focus move waited for the controller.
    std::vector<std::string> expected = {"CreateCoreWebView2EnvironmentWithOptions",
                                         "CreateCoreWebView2Controller",
                                         "add_WebMessageReceived",
                                         "add_ContentLoading",
                                         "add_NavigationStarting",
                                         "add_PermissionRequested",
                                         "add_NewWindowRequested",
                                         "add_WebResourceRequested",
                                         "add_NavigationCompleted",
                                         "add_AcceleratorKeyPressed",
                                         "MoveFocus",
                                         "put_Bounds",
                                         "get_Settings",
                                         "put_AreDefaultContextMenusEnabled",
                                         "put_AreDevToolsEnabled"};
    std::vector<std::string> seen = names(calls);
    // Calls the program does not make itself (the engine's own bookkeeping) are left out.
    std::erase_if(seen, [&](const std::string& name) {
        return std::find(expected.begin(), expected.end(), name) == expected.end();
    });
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(seen.size(), expected.size());
    const Json& created = *find(calls, "CreateCoreWebView2EnvironmentWithOptions");
    EXPECT_TRUE(created["browserExecutableFolder"].is_null());
    EXPECT_EQ(created.value("userDataFolder", ""), settings.engineDataFolder);
    EXPECT_TRUE(find(calls, "CreateCoreWebView2Controller")->value("parentIsWindow", false));
    EXPECT_EQ(find(calls, "MoveFocus")->value("reason", -1), 0);
    EXPECT_FALSE(find(calls, "put_AreDefaultContextMenusEnabled")->value("value", true));
    EXPECT_FALSE(find(calls, "put_AreDevToolsEnabled")->value("value", true));
    RECT client{};
    GetClientRect(hwnd, &client);
    const Json& bounds = *find(calls, "put_Bounds");
    EXPECT_EQ(bounds.value("right", 0), client.right);
    EXPECT_EQ(bounds.value("bottom", 0), client.bottom);

    // Resizing: the web view follows the client area. Moving: the engine hears of it.
    SetWindowPos(hwnd, nullptr, 100, 50, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
    calls = driver.messages();
    GetClientRect(hwnd, &client);
    const Json* resized = find(calls, "put_Bounds");
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->value("right", 0), client.right);
    EXPECT_EQ(resized->value("bottom", 0), client.bottom);
    EXPECT_TRUE(find(calls, "NotifyParentWindowPositionChanged"));

    // Moved to a monitor with another scale factor: the window takes the rectangle the system suggests,
    // and the web view its new client area.
    RECT suggested{200, 100, 1700, 1000};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT moved{};
    GetWindowRect(hwnd, &moved);
    EXPECT_TRUE(EqualRect(&moved, &suggested));
    calls = driver.messages();
    GetClientRect(hwnd, &client);
    resized = find(calls, "put_Bounds");
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->value("right", 0), client.right);
    EXPECT_EQ(resized->value("bottom", 0), client.bottom);

    // Activation moves the focus into the page; a press on the frame takes it back to the window.
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    EXPECT_TRUE(find(driver.messages(), "MoveFocus"));
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    EXPECT_FALSE(find(driver.messages(), "MoveFocus"));
    // (Not on the caption: the default handling would start a modal move that waits for the mouse.)
    SetFocus(nullptr);
    SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTNOWHERE, 0);
    EXPECT_EQ(GetFocus(), hwnd);

    // Permission requests: the clipboard is denied, the camera left to the engine.
    driver.sendEvent({{"event", "permission"}, {"id", 1}, {"kind", 6}});
    driver.sendEvent({{"event", "permission"}, {"id", 2}, {"kind", 2}});
    calls = driver.messages(800);
    std::vector<std::pair<int, int>> answers;
    for (const Json& call : calls)
        if (call.value("reply", "") == "permission")
            answers.emplace_back(call.value("id", 0), call.value("state", -1));
    EXPECT_EQ(answers, (std::vector<std::pair<int, int>>{{1, 2}, {2, 0}}));

    window->requestClose();
    window->runLoop();
}

} // namespace
} // namespace zkm
