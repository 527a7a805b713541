// The start-up failure notice over a real main window and a real message box: a failure raised while
// the window exists (in the window loop, or in an engine callback) is reported by a notice that stays
// on screen until the user answers it, and the program then ends with status 0.
#include <windows.h>

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

#include "app/startup.hpp"
#include "platform/clock.hpp"
#include "platform/win32/wide.hpp"
#include "tests/support/engine_driver.hpp"
#include "tests/support/ui_driver.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{
namespace
{

using Json = nlohmann::json;

// The program's sequence with its real window, engine (the stand-in) and notices; the rest answers
// at once. The page function's host side fails, as an unexpected failure inside a callback would.
class WindowPlatform final : public StartupPlatform
{
  public:
    std::function<void(MainWindow&)> afterOpening;
    HWND window = nullptr;

    std::uint32_t initialiseCom() override
    {
        return 0;
    }
    std::optional<std::string> environmentVariable(std::string_view) override
    {
        return "C:\\users\\test";
    }
    Result<> createFolders(const std::string&) override
    {
        return {};
    }
    RuntimeStatus checkRuntime() override
    {
        return RuntimeStatus::Present;
    }
    bool message(std::string_view text, NoticeKind kind) override
    {
        return zkm::message(text, kind);
    }
    Result<> openExternal(std::string_view) override
    {
        throw std::runtime_error("the host function failed");
    }
    std::unique_ptr<MainWindow> openMainWindow(const WindowSettings& settings,
                                               std::function<void()> engineRequested) override
    {
        std::unique_ptr<MainWindow> opened =
            zkm::openMainWindow(settings, test::standInEngine(), engineRequested);
        if (opened)
        {
            window = dynamic_cast<MainWindowWin&>(*opened).window();
            if (afterOpening)
                afterOpening(*opened);
        }
        return opened;
    }
    std::shared_ptr<const ProbeOutcome> startProbe(std::string_view) override
    {
        auto outcome = std::make_shared<ProbeOutcome>();
        outcome->deliver(false);
        return outcome;
    }
    void diagnostic(std::string_view) override
    {
    }
    Clock& clock() override
    {
        return m_clock;
    }

  private:
    SteadyClock m_clock;
};

TEST(StartupFailureNotice, StaysOnScreenUntilAnsweredThenTheProgramEndsWithStatusZero)
{
    test::EngineDriver driver;
    bool accepted = false;
    const std::wstring product = L"ZORVEK KALMIRO MUSIC";
    const std::wstring expected = *win32::toWide(kStartupFailureNotice.text);
    struct Row
    {
        const char* name;
        std::function<void(MainWindow&)> afterOpening; // on the UI thread
        std::function<void()> meanwhile;               // on the user's thread
    } rows[] = {
        // A page calls its function once the first page is shown: the host side fails inside the
        // engine's web message event.
        {"engine callback", nullptr,
         [&] {
             accepted = accepted || driver.accept();
             if (!driver.nextCall("NavigateToString", 20000).is_null())
                 driver.sendEvent(
                     {{"event", "webMessage"},
                      {"source", "about:blank"},
                      {"text", R"({"id":1,"method":"zorvekOpenExternal","params":["https://a.example/"]})"}});
         }},
        {"window loop",
         [](MainWindow& window) { window.post([] { throw std::runtime_error("posted work failed"); }); },
         nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        WindowPlatform platform;
        platform.afterOpening = row.afterOpening;
        std::wstring text;
        bool stayed = false;
        bool answered = false;
        std::thread user([&] {
            if (row.meanwhile)
                row.meanwhile();
            std::optional<test::DialogInfo> notice =
                test::waitForDialog(product, GetCurrentProcessId(), 20000);
            if (!notice)
                return;
            text = notice->text;
            // Still there a while later: nothing ended it before the user could read it.
            Sleep(1500);
            stayed = IsWindowVisible(notice->window) != FALSE;
            answered = test::pressButton(*notice, IDOK);
        });
        EXPECT_EQ(runStartup(platform), 0);
        user.join();
        EXPECT_EQ(text, expected);
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(answered);
        // The window went before the notice came.
        EXPECT_FALSE(IsWindow(platform.window));
    }
}

} // namespace
} // namespace zkm
