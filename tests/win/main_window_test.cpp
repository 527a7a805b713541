// The main window inside this test process, over the stand-in engine: placement, caption, minimum size,
// the window loop and its dispatch queue, and a close before the engine is ready.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

#include "app/startup.hpp"
#include "platform/webview2/loader.hpp"
#include "tests/support/engine_driver.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/ui_driver.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{
namespace
{

const std::wstring kProduct = L"ZORVEK KALMIRO MUSIC";

WindowSettings programSettings()
{
    return mainWindowSettings("C:\\users\\test\\WebView2");
}

HWND windowOf(MainWindow& window)
{
    return dynamic_cast<MainWindowWin&>(window).window();
}

// Delivers the posted close and ends the loop, as the program's teardown would after the user.
void closeAndRun(MainWindow& window)
{
    window.requestClose();
    window.runLoop();
}

TEST(MainWindow, OpensAtItsSizeCentredOnThePrimaryDisplay)
{
    const webview2::Loader& loader = test::standInEngine();
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    struct Row
    {
        int width, height;
        RECT rect;
    } rows[] = {
        {1366, 850, {277, 115, 1643, 965}},
        {0, 0, {640, 300, 1280, 780}},    // no size: 640 by 480
        {1925, 1085, {0, 0, 1920, 1080}}, // larger than the display: fills it, title bar on screen
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        WindowSettings settings = programSettings();
        settings.width = row.width;
        settings.height = row.height;
        std::unique_ptr<MainWindow> window = openMainWindow(settings, loader);
        ASSERT_TRUE(window);
        HWND hwnd = windowOf(*window);
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        EXPECT_EQ(rect.left, row.rect.left);
        EXPECT_EQ(rect.top, row.rect.top);
        EXPECT_EQ(rect.right, row.rect.right);
        EXPECT_EQ(rect.bottom, row.rect.bottom);
        wchar_t className[32] = {};
        GetClassNameW(hwnd, className, 32);
        EXPECT_STREQ(className, L"webview");
        LONG style = GetWindowLongW(hwnd, GWL_STYLE);
        EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
        EXPECT_TRUE(style & WS_VISIBLE);
        EXPECT_EQ(GetParent(hwnd), nullptr);
        wchar_t caption[64] = {};
        GetWindowTextW(hwnd, caption, 64);
        EXPECT_EQ(caption, kProduct);
        closeAndRun(*window);
        EXPECT_FALSE(IsWindow(hwnd));
    }
}

TEST(MainWindow, TheMinimumSizeIsOnlyRecordedAndThenEnforcedOnResizing)
{
    const webview2::Loader& loader = test::standInEngine();
    std::unique_ptr<MainWindow> window = openMainWindow(programSettings(), loader);
    ASSERT_TRUE(window);
    HWND hwnd = windowOf(*window);
    auto askMinMax = [&] {
        MINMAXINFO info{};
        info.ptMinTrackSize = {11, 12};
        info.ptMaxTrackSize = {3000, 2000};
        info.ptMaxSize = {1921, 1081};
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMaxTrackSize.x, 3000); // what the system filled in stays
        EXPECT_EQ(info.ptMaxSize.y, 1081);
        return info.ptMinTrackSize;
    };
    POINT minimum = askMinMax();
    EXPECT_EQ(minimum.x, 11); // none recorded yet
    EXPECT_EQ(minimum.y, 12);

    window->setMinimumSize(900, 0);
    minimum = askMinMax();
    EXPECT_EQ(minimum.x, 11); // both values must be above 0
    window->setMinimumSize(900, 640);
    minimum = askMinMax();
    EXPECT_EQ(minimum.x, 900);
    EXPECT_EQ(minimum.y, 640);
    // The present size is kept.
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.right - rect.left, 1366);
    EXPECT_EQ(rect.bottom - rect.top, 850);
    closeAndRun(*window);
}

TEST(MainWindow, TheTitleReplacesTheCaptionAndATitleWithANulGivesAnEmptyOne)
{
    const webview2::Loader& loader = test::standInEngine();
    std::unique_ptr<MainWindow> window = openMainWindow(programSettings(), loader);
    ASSERT_TRUE(window);
    HWND hwnd = windowOf(*window);
    wchar_t caption[64] = {};
    window->setTitle("ZORVEK KALMIRO MUSIC \xC2\xB7 1.0.1");
    GetWindowTextW(hwnd, caption, 64);
    EXPECT_STREQ(caption, L"ZORVEK KALMIRO MUSIC \u00B7 1.0.1");
    window->setTitle(std::string_view("a\0b", 3));
    GetWindowTextW(hwnd, caption, 64);
    EXPECT_STREQ(caption, L"");
    closeAndRun(*window);
}

TEST(MainWindow, TheLoopRunsPostedWorkInOrderAndDropsWhatIsLeftWhenItEnds)
{
    const webview2::Loader& loader = test::standInEngine();
    std::unique_ptr<MainWindow> window = openMainWindow(programSettings(), loader);
    ASSERT_TRUE(window);
    DWORD uiThread = GetCurrentThreadId();
    std::vector<int> ran;
    bool allOnUiThread = true;
    // Posted from another thread before the loop runs; the last one closes the window.
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            window->post([&, i] {
                allOnUiThread = allOnUiThread && GetCurrentThreadId() == uiThread;
                ran.push_back(i);
            });
        window->post([&] { window->requestClose(); });
    });
    poster.join();
    window->runLoop();
    ASSERT_EQ(ran.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ran[i], i);
    EXPECT_TRUE(allOnUiThread);

    // Work posted once the loop has ended never runs, whatever else takes the thread's messages.
    bool late = false;
    window->post([&] { late = true; });
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    window.reset();
    EXPECT_FALSE(late);
}

// The wait for the probe sleeps until the outcome's delivery posts its wake-up, and looks at the
// outcome once per message, never on a timer.
TEST(MainWindow, TheWaitForTheProbeSleepsUntilTheOutcomeWakesIt)
{
    const webview2::Loader& loader = test::standInEngine();
    std::unique_ptr<MainWindow> window = openMainWindow(programSettings(), loader);
    ASSERT_TRUE(window);
    ProbeOutcome outcome;
    ProbeOutcome::Watch watch = outcome.whenDelivered([&] { window->post([] {}); });
    std::thread probe([&] {
        Sleep(600);
        outcome.deliver(false);
    });
    int looks = 0;
    EXPECT_TRUE(window->waitUntil([&] {
        ++looks;
        return outcome.get().has_value();
    }));
    probe.join();
    // A few messages of the window's own start-up, and the wake-up; a 5 ms poll would look over 100 times.
    EXPECT_LE(looks, 20);
    closeAndRun(*window);
}

TEST(MainWindow, AFailureInPostedWorkEndsTheLoopOnTheUiThread)
{
    const webview2::Loader& loader = test::standInEngine();
    std::unique_ptr<MainWindow> window = openMainWindow(programSettings(), loader);
    ASSERT_TRUE(window);
    bool after = false;
    window->post([] { throw std::runtime_error("posted work failed"); });
    window->post([&] { after = true; });
    EXPECT_THROW(window->runLoop(), std::runtime_error);
    EXPECT_FALSE(after);
    HWND hwnd = windowOf(*window);
    EXPECT_TRUE(IsWindow(hwnd)); // teardown's close request comes next
    closeAndRun(*window);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(MainWindow, ARefusedEngineRequestGivesNoWindowObjectButLeavesTheWindowOnScreen)
{
    const webview2::Loader& loader = test::standInEngine();
    test::EngineKnobs knobs{{L"ZKM_ENGINE_CREATE", L"80070005"}};
    EXPECT_EQ(openMainWindow(programSettings(), loader), nullptr);
    std::optional<test::WindowInfo> left = test::waitForWindow(L"webview", GetCurrentProcessId(), 0);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->title, kProduct);
    DestroyWindow(left->window);
}

TEST(MainWindow, ClosingTheWindowBeforeTheEngineIsReadyIsAnUnexpectedFailure)
{
    const webview2::Loader& loader = test::standInEngine();
    test::EngineKnobs knobs{{L"ZKM_ENGINE_DELAY", L"3000"}};
    std::thread user([] {
        if (std::optional<test::WindowInfo> shown =
                test::waitForWindow(L"webview", GetCurrentProcessId(), 10000))
            PostMessageW(shown->window, WM_CLOSE, 0, 0);
    });
    // Had the engine come first, opening would have returned a window instead.
    EXPECT_THROW(openMainWindow(programSettings(), loader), std::runtime_error);
    user.join();
    EXPECT_FALSE(test::waitForWindow(L"webview", GetCurrentProcessId(), 0));
    // The engine completes later on; its handler must find nothing left to touch.
    ULONGLONG deadline = GetTickCount64() + 3500;
    MSG message;
    while (GetTickCount64() < deadline)
    {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(20);
    }
}

} // namespace
} // namespace zkm
