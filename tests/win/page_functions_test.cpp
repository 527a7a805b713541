// The page functions on the main window, inside this test process over the stand-in engine and a
// test engine driver: the document scripts and their order, and what the window does with each
// web message (echo, host function, settle from the thread's messages, also inside modal loops).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

#include "app/settings.hpp"
#include "page/bridge.hpp"
#include "page/page_scripts.hpp"
#include "tests/support/engine_driver.hpp"
#include "tests/support/ui_driver.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{
namespace
{

using Json = nlohmann::json;

// From a thread that takes no messages.
bool pollUntil(const std::function<bool()>& condition, DWORD milliseconds)
{
    for (ULONGLONG deadline = GetTickCount64() + milliseconds; !condition(); Sleep(20))
        if (GetTickCount64() > deadline)
            return false;
    return true;
}

const std::string kPageOrigin = "https://player.example";

class PageFunctions : public testing::Test
{
  protected:
    void SetUp() override
    {
        WindowSettings settings;
        settings.title = "ZORVEK KALMIRO MUSIC";
        settings.engineDataFolder = "C:\\users\\test\\WebView2";
        settings.pageOrigin = kPageOrigin;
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

    static std::string call(std::int64_t id, const std::string& url)
    {
        return R"({"id":)" + std::to_string(id) + R"(,"method":"zorvekOpenExternal","params":[")" + url +
               R"("]})";
    }
    static Json webMessage(const std::string& text, const std::string& source = kPageOrigin + "/index.html")
    {
        return {{"event", "webMessage"}, {"source", source}, {"json", Json(text).dump()}, {"text", text}};
    }
    void postMessage(const std::string& text)
    {
        m_driver.sendEvent(webMessage(text));
    }
    // The echoes and settles the engine is asked for, as "name text", up to the first call of `last`
    // (with that text, when one is given).
    std::vector<std::string> callsUpTo(const std::string& last, const std::string& lastText = {})
    {
        std::vector<std::string> calls;
        for (Json next = m_driver.next(); !next.is_null(); next = m_driver.next())
        {
            std::string name = next.value("call", "");
            if (name == "PostWebMessageAsString")
                calls.push_back(name + " " + next.value("text", ""));
            else if (name == "ExecuteScript")
                calls.push_back(name + " " + next.value("script", ""));
            if (name == last && (lastText.empty() || calls.back() == name + " " + lastText))
                break;
        }
        return calls;
    }
    std::vector<std::string> settlesUpToAMarker();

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
    for (int i = 0; i < 4; ++i)
        scripts.push_back(m_driver.nextCall("AddScriptToExecuteOnDocumentCreated").value("script", ""));
    EXPECT_EQ(scripts, (std::vector<std::string>{messageTransportScript(), mediaSessionScript(kPageOrigin),
                                                 bridgeScript("zorvekOpenExternal"), links}));
}

TEST_F(PageFunctions, ARequestIsEchoedAndCallsTheHostFunctionAtOnceThenIsSettledFromTheMessageLoop)
{
    const std::string good = call(1, "https://a.example/");
    const std::string refused = call(2, "http://a.example/");
    postMessage(good);
    // The echo comes first: the settle waits for the thread's messages to be taken again.
    EXPECT_EQ(callsUpTo("ExecuteScript"), (std::vector<std::string>{"PostWebMessageAsString " + good,
                                                                    "ExecuteScript " + settleScript(1, {})}));
    EXPECT_EQ(m_calls, std::vector<std::string>{"https://a.example/"});
    m_answer = fail("Adresse HTTPS invalide");
    postMessage(refused);
    EXPECT_EQ(callsUpTo("ExecuteScript"),
              (std::vector<std::string>{"PostWebMessageAsString " + refused,
                                        "ExecuteScript " + settleScript(2, fail("Adresse HTTPS invalide"))}));
}

TEST_F(PageFunctions, UndecodableAndNonStringMessagesAreNotAnsweredAndOnlyTextIsEchoed)
{
    m_driver.sendEvent({{"event", "webMessage"}, {"source", kPageOrigin + "/"}, {"json", "{\"id\":1}"}});
    postMessage("not a request");
    EXPECT_EQ(m_driver.nextCall("PostWebMessageAsString").value("text", ""), "not a request");
    runLoopOnce();
    EXPECT_TRUE(m_driver.nextCall("ExecuteScript", 1000).is_null());
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(PageFunctions, OnlyDocumentsOfThePageOriginOrLoadedFromAStringMayCallAndTheOthersGetNothingBack)
{
    struct Row
    {
        std::string source;
        bool answered;
    } rows[] = {
        {kPageOrigin + "/ZORVEK/index.html?x=1", true},
        {kPageOrigin, true},
        // A document loaded from a string: WebView2 names it about:blank, older runtimes by a data: URL.
        {"about:blank", true},
        {"data:text/html;charset=utf-8;base64,PGh0bWw+", true},
        {"https://other.example/", false},
        {kPageOrigin + ".other.example/", false},
        {"", false}, // the engine could not name the document
        // Only the address's beginning is converted: what decides is there.
        {kPageOrigin + "/" + std::string(3000, 'a'), true},
        {"about:blank" + std::string(3000, 'a'), false},
    };
    std::int64_t id = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.source.substr(0, 60));
        m_calls.clear();
        const std::string request = call(++id, "https://a.example/");
        m_driver.sendEvent(webMessage(request, row.source));
        // A call of the page's own, answered after it: what the first one got has come by then.
        const std::string marker = call(++id, "https://marker.example/");
        postMessage(marker);
        std::vector<std::string> expected{"ExecuteScript " + settleScript(id, {}),
                                          "PostWebMessageAsString " + marker};
        if (row.answered)
            expected.insert(expected.end(), {"ExecuteScript " + settleScript(id - 1, {}),
                                             "PostWebMessageAsString " + request});
        std::vector<std::string> seen = callsUpTo("ExecuteScript", settleScript(id, {}));
        std::sort(seen.begin(), seen.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(m_calls.size(), row.answered ? 2u : 1u);
    }
}

TEST_F(PageFunctions, ANewWindowIsHandledWithoutOneAndHandedOnOnlyWhenTheUserAskedForIt)
{
    std::vector<std::string> handedOn;
    m_window->handNewWindowsTo([&](const std::string& url) -> Result<> {
        handedOn.push_back(url);
        return {};
    });
    const bool asked[] = {true, false, true};
    for (int i = 0; i < 3; ++i)
    {
        std::string uri = "https://outside.example/" + std::to_string(i);
        m_driver.sendEvent({{"event", "newWindow"}, {"id", i}, {"uri", uri}, {"userInitiated", asked[i]}});
        Json answer = m_driver.nextReply("newWindow");
        EXPECT_EQ(answer.value("id", -1), i);
        EXPECT_TRUE(answer.value("handled", false));
        EXPECT_FALSE(answer.value("newWindow", true));
    }
    EXPECT_EQ(handedOn, (std::vector<std::string>{"https://outside.example/0", "https://outside.example/2"}));
}

// The settles the engine is asked to run from now on, up to that of a last call made now: a settle
// still queued runs before it, one that was dropped never comes.
std::vector<std::string> PageFunctions::settlesUpToAMarker()
{
    postMessage(call(99, "https://marker.example/"));
    std::vector<std::string> scripts;
    for (Json next = m_driver.nextCall("ExecuteScript"); !next.is_null();
         next = m_driver.nextCall("ExecuteScript"))
    {
        scripts.push_back(next.value("script", ""));
        if (scripts.back() == settleScript(99, {}))
            break;
    }
    return scripts;
}

TEST_F(PageFunctions, OnlyANewDocumentDropsTheSettlesOfTheCallsMadeBeforeIt)
{
    const Json message = webMessage(call(1, "https://a.example/"));
    const Json starting = {
        {"event", "navigationStarting"}, {"uri", "https://b.example/"}, {"navigationId", 7}};
    const Json committed = {{"event", "contentLoading"}, {"navigationId", 7}};
    const std::string settled = settleScript(1, {});
    const std::string marker = settleScript(99, {});
    struct Row
    {
        const char* name;
        std::vector<Json> events; // raised back to back, before the queued settle can run
        std::vector<std::string> settles;
    } rows[] = {
        // The new document numbers its calls from 1 again: the old outcome must not reach its call 1.
        {"a new document", {message, committed}, {marker}},
        // A download, a 204 answer or a navigation superseded before it commits: the page stays.
        {"a navigation that brings no document", {message, starting}, {settled, marker}},
        {"a call of the old document while the navigation starts", {starting, message, committed}, {marker}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_driver.sendEvent({{"event", "batch"}, {"events", row.events}});
        EXPECT_EQ(settlesUpToAMarker(), row.settles);
    }
}

// The system's own modal loops take the window's messages but drop the thread's: what a page asks
// while the user holds one open is answered before it ends.
TEST_F(PageFunctions, CallsMadeWhileAModalLoopRunsAreSettledBeforeItEnds)
{
    HWND hwnd = dynamic_cast<MainWindowWin&>(*m_window).window();
    DWORD uiThread = GetCurrentThreadId();
    auto inMode = [uiThread](DWORD flags) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(uiThread, &info) && (info.flags & flags) != 0;
    };
    const std::wstring boxCaption = L"modal loop";
    auto box = [&] { return test::findDialogs(boxCaption, GetCurrentProcessId()); };
    struct Row
    {
        const char* name;
        std::function<void()> enter; // on the UI thread: returns when the modal loop ends
        std::function<bool()> running;
        std::function<void()> end; // from another thread
    } rows[] = {
        {"message box", [&] { MessageBoxW(nullptr, L"modal", boxCaption.c_str(), MB_OK); },
         [&] { return !box().empty(); },
         [&] {
             for (const test::DialogInfo& dialog : box())
                 test::pressButton(dialog, IDOK);
         }},
        {"system menu", [&] { SendMessageW(hwnd, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE); },
         [&] { return inMode(GUI_INMENUMODE | GUI_POPUPMENUMODE); },
         [&] { PostMessageW(hwnd, WM_CANCELMODE, 0, 0); }},
        {"moving the window", [&] { SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE, 0); },
         [&] { return inMode(GUI_INMOVESIZE); }, [&] { PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0); }},
    };
    std::int64_t id = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string request = call(++id, "https://a.example/");
        std::atomic<bool> modalEnded = false;
        bool settledInsideTheLoop = false;
        std::thread page([&] {
            if (pollUntil(row.running, 10000))
            {
                postMessage(request);
                Json settle = m_driver.nextCall("ExecuteScript", 10000);
                settledInsideTheLoop = settle.value("script", "") == settleScript(id, {}) && row.running();
            }
            // Ends the modal loop whatever happened, so that the test never hangs.
            for (int tries = 0; !modalEnded && tries < 100; ++tries)
            {
                row.end();
                Sleep(100);
            }
        });
        row.enter();
        modalEnded = true;
        page.join();
        EXPECT_TRUE(settledInsideTheLoop);
    }
}

} // namespace
} // namespace zkm
