// The page functions on the main window, inside this test process over the stand-in engine and a
// test engine driver: the document scripts and their order, and what the window does with each
// web message (echo, host function, settle from the window loop).
#include <windows.h>

#include <gtest/gtest.h>
#include <stdexcept>

#include "app/settings.hpp"
#include "links/bridge.hpp"
#include "links/page_scripts.hpp"
#include "tests/support/engine_driver.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{
namespace
{

using Json = nlohmann::json;

class PageFunctions : public testing::Test
{
  protected:
    void SetUp() override
    {
        WindowSettings settings;
        settings.title = "ZORVEK KALMIRO MUSIC";
        settings.engineDataFolder = "C:\\users\\test\\WebView2";
        m_window = openMainWindow(settings, test::standInEngine());
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(m_driver.accept());
        m_window->registerPageFunction("zorvekOpenExternal", [this](const std::string& url) -> Result<> {
            m_calls.push_back(url);
            return m_answer;
        });
    }
    void TearDown() override
    {
        if (m_window)
        {
            m_window->requestClose();
            m_window->runLoop();
        }
    }

    // Runs the window loop until everything posted so far has run; the loop ends with the window.
    void runLoopOnce()
    {
        m_window->post([this] { m_window->requestClose(); });
        m_window->runLoop();
        m_window.reset();
    }

    void postMessage(const std::string& text)
    {
        m_driver.sendEvent({{"event", "webMessage"}, {"json", Json(text).dump()}, {"text", text}});
    }

    test::EngineDriver m_driver;
    std::unique_ptr<MainWindow> m_window;
    std::vector<std::string> m_calls;
    Result<> m_answer;
};

TEST_F(PageFunctions, DocumentScriptsAreAddedTransportFirstThenBridgeThenLinkInterception)
{
    std::string links = linkInterceptionScript(settings::kPlayerOrigin, settings::kPlayerPathPrefix,
                                               settings::kBridgeFunctionName);
    m_window->addDocumentScript(links);
    std::vector<std::string> scripts;
    for (int i = 0; i < 3; ++i)
        scripts.push_back(m_driver.nextCall("AddScriptToExecuteOnDocumentCreated").value("script", ""));
    EXPECT_EQ(scripts, (std::vector<std::string>{messageTransportScript(), bridgeScript("zorvekOpenExternal"),
                                                 links}));
}

TEST_F(PageFunctions, ARequestIsEchoedAndCallsTheHostFunctionAtOnceThenSettledByTheLoop)
{
    const std::string good = R"({"id":1,"method":"zorvekOpenExternal","params":["https://a.example/"]})";
    const std::string refused = R"({"id":2,"method":"zorvekOpenExternal","params":["http://a.example/"]})";
    postMessage(good);
    EXPECT_EQ(m_driver.nextCall("PostWebMessageAsString").value("text", ""), good);
    EXPECT_EQ(m_calls, std::vector<std::string>{"https://a.example/"});
    m_answer = fail("Adresse HTTPS invalide");
    postMessage(refused);
    EXPECT_EQ(m_driver.nextCall("PostWebMessageAsString").value("text", ""), refused);

    // Nothing is settled before the window loop takes the queue, then in the order of the calls.
    runLoopOnce();
    EXPECT_EQ(m_driver.nextCall("ExecuteScript").value("script", ""), settleScript(1, {}));
    EXPECT_EQ(m_driver.nextCall("ExecuteScript").value("script", ""),
              settleScript(2, fail("Adresse HTTPS invalide")));
}

TEST_F(PageFunctions, UndecodableAndNonStringMessagesAreNotAnsweredAndOnlyTextIsEchoed)
{
    m_driver.sendEvent({{"event", "webMessage"}, {"json", "{\"id\":1}"}});
    postMessage("not a request");
    EXPECT_EQ(m_driver.nextCall("PostWebMessageAsString").value("text", ""), "not a request");
    runLoopOnce();
    EXPECT_TRUE(m_driver.nextCall("ExecuteScript", 1000).is_null());
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(PageFunctions, ASettleIsDroppedWhenTheDocumentThatMadeTheCallIsReplaced)
{
    const std::string call = R"({"id":1,"method":"zorvekOpenExternal","params":["https://a.example/"]})";
    postMessage(call);
    EXPECT_EQ(m_driver.nextCall("PostWebMessageAsString").value("text", ""), call);
    // The new document numbers its calls from 1 again: the old outcome must not reach its call 1.
    m_driver.sendEvent({{"event", "navigationStarting"}, {"uri", "https://b.example/"}, {"navigationId", 2}});
    const std::string next = R"({"id":1,"method":"zorvekOpenExternal","params":["http://b.example/"]})";
    m_answer = fail("Adresse HTTPS invalide");
    postMessage(next);
    EXPECT_EQ(m_driver.nextCall("PostWebMessageAsString").value("text", ""), next);
    runLoopOnce();
    EXPECT_EQ(m_driver.nextCall("ExecuteScript").value("script", ""),
              settleScript(1, fail("Adresse HTTPS invalide")));
    EXPECT_TRUE(m_driver.nextCall("ExecuteScript", 1000).is_null());
    EXPECT_EQ(m_calls, (std::vector<std::string>{"https://a.example/", "http://b.example/"}));
}

} // namespace
} // namespace zkm
