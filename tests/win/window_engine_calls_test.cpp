// What the main window asks of its engine, read from the stand-in engine's relay by a driver of the
// test's own: the start-up calls in order, and the window's messages turned into engine calls (bounds,
// position, focus) and permission answers.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>
#include <winsock2.h>

#include "platform/webview2/loader.hpp"
#include "tests/support/paths.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{
namespace
{

using Json = nlohmann::json;

// The end-to-end driver's side of the relay, reduced to reading calls and sending events.
class Driver
{
  public:
    Driver()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1);
        int length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        SetEnvironmentVariableW(L"ZKM_ENGINE_PORT", std::to_wstring(ntohs(address.sin_port)).c_str());
    }
    ~Driver()
    {
        SetEnvironmentVariableW(L"ZKM_ENGINE_PORT", nullptr);
        closesocket(m_connection);
        closesocket(m_listener);
    }

    void accept()
    {
        m_connection = ::accept(m_listener, nullptr, nullptr);
        if (m_connection == INVALID_SOCKET)
            throw std::runtime_error("the engine did not connect");
    }

    // Every call the engine has relayed so far, the test thread's messages dispatched meanwhile.
    std::vector<Json> calls(DWORD settleMilliseconds = 300)
    {
        ULONGLONG until = GetTickCount64() + settleMilliseconds;
        while (GetTickCount64() < until)
        {
            pump();
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(m_connection, &readable);
            timeval wait{0, 20000};
            if (select(0, &readable, nullptr, nullptr, &wait) == 1)
            {
                char buffer[4096];
                int received = recv(m_connection, buffer, sizeof buffer, 0);
                if (received <= 0)
                    break;
                m_pending.append(buffer, static_cast<std::size_t>(received));
            }
        }
        std::vector<Json> result;
        std::size_t end;
        while ((end = m_pending.find('\n')) != std::string::npos)
        {
            result.push_back(Json::parse(m_pending.substr(0, end)));
            m_pending.erase(0, end + 1);
        }
        return result;
    }

    void sendEvent(const Json& event)
    {
        std::string line = event.dump() + "\n";
        ::send(m_connection, line.data(), static_cast<int>(line.size()), 0);
    }

    static void pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

  private:
    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_connection = INVALID_SOCKET;
    std::string m_pending;
};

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
    Driver driver;
    Result<webview2::Loader> loader =
        webview2::Loader::fromLibrary(test::buildFile(L"engine\\WebView2Loader.dll").c_str());
    ASSERT_TRUE(loader) << loader.error().message;
    WindowSettings settings;
    settings.title = "ZORVEK KALMIRO MUSIC";
    settings.width = 1366;
    settings.height = 850;
    settings.centre = true;
    settings.focusOnActivation = true;
    settings.engineDataFolder = "C:\\users\\test\\ZORVEK-KALMIRO-MUSIC\\WebView2";

    std::unique_ptr<MainWindow> window = openMainWindow(settings, *loader);
    ASSERT_TRUE(window);
    driver.accept();
    HWND hwnd = dynamic_cast<MainWindowWin&>(*window).window();

    std::vector<Json> calls = driver.calls();
    // The window was activated while the engine started: the focus move waited for the controller.
    std::vector<std::string> expected = {"CreateCoreWebView2EnvironmentWithOptions",
                                         "CreateCoreWebView2Controller",
                                         "add_WebMessageReceived",
                                         "add_PermissionRequested",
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
    calls = driver.calls();
    GetClientRect(hwnd, &client);
    const Json* resized = find(calls, "put_Bounds");
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->value("right", 0), client.right);
    EXPECT_EQ(resized->value("bottom", 0), client.bottom);
    EXPECT_TRUE(find(calls, "NotifyParentWindowPositionChanged"));

    // Activation moves the focus into the page; a press on the frame takes it back to the window.
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    EXPECT_TRUE(find(driver.calls(), "MoveFocus"));
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    EXPECT_FALSE(find(driver.calls(), "MoveFocus"));
    // (Not on the caption: the default handling would start a modal move that waits for the mouse.)
    SetFocus(nullptr);
    SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTNOWHERE, 0);
    EXPECT_EQ(GetFocus(), hwnd);

    // Permission requests: the clipboard is denied, the camera left to the engine.
    driver.sendEvent({{"event", "permission"}, {"id", 1}, {"kind", 6}});
    driver.sendEvent({{"event", "permission"}, {"id", 2}, {"kind", 2}});
    calls = driver.calls(800);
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
