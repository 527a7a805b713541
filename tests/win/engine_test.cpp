// The stand-in engine on its own and with a driver: completions come later from the message loop, the
// failure knobs fail the stage they name, and the relay carries calls out and events in.
#include <windows.h>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <wrl/client.h>

#include "platform/webview2/com_object.hpp"
#include "platform/webview2/interfaces.hpp"
#include "platform/win32/library.hpp"
#include "tests/support/engine_driver.hpp"
#include "tests/support/paths.hpp"

using Microsoft::WRL::ComPtr;

namespace zkm
{
namespace
{

using Json = nlohmann::json;

template <class Interface, class... Arguments> class Handler final : public webview2::ComObject<Interface>
{
  public:
    explicit Handler(std::function<void(Arguments...)> function) : m_function(std::move(function))
    {
    }
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override
    {
        m_function(arguments...);
        return S_OK;
    }

  private:
    std::function<void(Arguments...)> m_function;
};

template <class Interface, class... Arguments, class Function> ComPtr<Interface> handler(Function function)
{
    return webview2::makeComObject<Handler<Interface, Arguments...>>(std::move(function));
}

using test::pumpUntil;

void pumpFor(DWORD milliseconds)
{
    pumpUntil([] { return false; }, milliseconds);
}

using CreateEnvironment = HRESULT STDAPICALLTYPE(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

class StandInEngine : public testing::Test
{
  protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_library = LoadLibraryW(test::buildFile(L"engine\\WebView2Loader.dll").c_str());
        ASSERT_NE(m_library, nullptr);
        m_create = reinterpret_cast<CreateEnvironment*>(
            reinterpret_cast<void*>(GetProcAddress(m_library, "CreateCoreWebView2EnvironmentWithOptions")));
        ASSERT_NE(m_create, nullptr);
    }

    struct Outcome
    {
        bool done = false;
        HRESULT result = E_PENDING;
        DWORD thread = 0;
    };

    // Creates an environment and waits for its completion.
    HRESULT environment(ComPtr<ICoreWebView2Environment>& environment, Outcome& outcome)
    {
        auto completed =
            handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                    ICoreWebView2Environment*>([&](HRESULT result, ICoreWebView2Environment* created) {
                outcome = {true, result, GetCurrentThreadId()};
                environment = created;
            });
        HRESULT returned = m_create(nullptr, L"C:\\data", nullptr, completed.Get());
        EXPECT_FALSE(outcome.done) << "completed inside the creating call";
        if (returned == S_OK)
        {
            EXPECT_TRUE(pumpUntil([&] { return outcome.done; }));
        }
        return returned;
    }

    HRESULT controller(ICoreWebView2Environment* environment, ComPtr<ICoreWebView2Controller>& controller)
    {
        Outcome outcome;
        auto completed =
            handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                    ICoreWebView2Controller*>([&](HRESULT result, ICoreWebView2Controller* created) {
                outcome = {true, result, GetCurrentThreadId()};
                controller = created;
            });
        EXPECT_EQ(environment->CreateCoreWebView2Controller(GetDesktopWindow(), completed.Get()), S_OK);
        EXPECT_FALSE(outcome.done) << "completed inside the creating call";
        EXPECT_TRUE(pumpUntil([&] { return outcome.done; }));
        return outcome.result;
    }

    ComPtr<ICoreWebView2> webView()
    {
        ComPtr<ICoreWebView2Environment> created;
        Outcome outcome;
        EXPECT_EQ(environment(created, outcome), S_OK);
        ComPtr<ICoreWebView2Controller> madeController;
        EXPECT_EQ(controller(created.Get(), madeController), S_OK);
        ComPtr<ICoreWebView2> view;
        if (madeController)
        {
            EXPECT_EQ(madeController->get_CoreWebView2(&view), S_OK);
        }
        return view;
    }

    HMODULE m_library = nullptr;
    CreateEnvironment* m_create = nullptr;
};

TEST_F(StandInEngine, CompletesLaterOnTheCallingThreadFromItsMessageLoop)
{
    ComPtr<ICoreWebView2Environment> created;
    Outcome outcome;
    ASSERT_EQ(environment(created, outcome), S_OK);
    EXPECT_EQ(outcome.result, S_OK);
    EXPECT_EQ(outcome.thread, GetCurrentThreadId());
    ASSERT_TRUE(created);

    ComPtr<ICoreWebView2Controller> madeController;
    ASSERT_EQ(controller(created.Get(), madeController), S_OK);
    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(madeController->get_CoreWebView2(&view), S_OK);
    ComPtr<ICoreWebView2Settings> settings;
    ASSERT_EQ(view->get_Settings(&settings), S_OK);
    EXPECT_EQ(settings->put_AreDefaultContextMenusEnabled(FALSE), S_OK);
    BOOL enabled = TRUE;
    EXPECT_EQ(settings->get_AreDefaultContextMenusEnabled(&enabled), S_OK);
    EXPECT_FALSE(enabled);

    // QueryInterface answers the object's own interface and IUnknown only.
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(view.As(&unknown), S_OK);
    ComPtr<ICoreWebView2Controller> notAController;
    EXPECT_EQ(view.As(&notAController), E_NOINTERFACE);
}

TEST_F(StandInEngine, FailureKnobsFailTheStageTheyName)
{
    {
        test::EngineKnobs knob{{L"ZKM_ENGINE_CREATE", L"80070005"}};
        ComPtr<ICoreWebView2Environment> created;
        Outcome outcome;
        EXPECT_EQ(environment(created, outcome), static_cast<HRESULT>(0x80070005));
        pumpFor(100);
        EXPECT_FALSE(outcome.done) << "a refused request never completes";
    }
    {
        test::EngineKnobs knob{{L"ZKM_ENGINE_ENVIRONMENT", L"8007000e"}};
        ComPtr<ICoreWebView2Environment> created;
        Outcome outcome;
        EXPECT_EQ(environment(created, outcome), S_OK);
        EXPECT_EQ(outcome.result, E_OUTOFMEMORY);
        EXPECT_FALSE(created);
    }
    ComPtr<ICoreWebView2Environment> created;
    Outcome outcome;
    ASSERT_EQ(environment(created, outcome), S_OK);
    ASSERT_TRUE(created);
    {
        test::EngineKnobs knob{{L"ZKM_ENGINE_CONTROLLER", L"80004005"}};
        ComPtr<ICoreWebView2Controller> madeController;
        EXPECT_EQ(controller(created.Get(), madeController), E_FAIL);
        EXPECT_FALSE(madeController);
    }
    ComPtr<ICoreWebView2Controller> madeController;
    ASSERT_EQ(controller(created.Get(), madeController), S_OK);
    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(madeController->get_CoreWebView2(&view), S_OK);
    {
        test::EngineKnobs knob{{L"ZKM_ENGINE_SETTINGS", L"get:80070005"}};
        ComPtr<ICoreWebView2Settings> settings;
        EXPECT_EQ(view->get_Settings(&settings), static_cast<HRESULT>(0x80070005));
        EXPECT_FALSE(settings);
    }
    ComPtr<ICoreWebView2Settings> settings;
    ASSERT_EQ(view->get_Settings(&settings), S_OK);
    {
        test::EngineKnobs knob{{L"ZKM_ENGINE_SETTINGS", L"put"}};
        EXPECT_EQ(settings->put_AreDevToolsEnabled(FALSE), E_FAIL);
    }
}

TEST_F(StandInEngine, AloneNavigationsSucceedAndScriptsAnswer)
{
    ComPtr<ICoreWebView2> view = webView();
    ASSERT_TRUE(view);
    int completions = 0;
    BOOL success = FALSE;
    auto completed = handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationCompletedEventArgs*>(
        [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* arguments) {
            ++completions;
            arguments->get_IsSuccess(&success);
        });
    EventRegistrationToken token{};
    ASSERT_EQ(view->add_NavigationCompleted(completed.Get(), &token), S_OK);
    ASSERT_EQ(view->Navigate(L"https://player.example/"), S_OK);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(pumpUntil([&] { return completions == 1; }));
    EXPECT_TRUE(success);

    std::wstring scriptId;
    auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
        [&](HRESULT, LPCWSTR id) { scriptId = id; });
    ASSERT_EQ(view->AddScriptToExecuteOnDocumentCreated(L"1", added.Get()), S_OK);
    EXPECT_TRUE(pumpUntil([&] { return !scriptId.empty(); }));

    std::wstring result;
    auto executed = handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        [&](HRESULT, LPCWSTR json) { result = json; });
    ASSERT_EQ(view->ExecuteScript(L"1 + 1", executed.Get()), S_OK);
    EXPECT_TRUE(pumpUntil([&] { return !result.empty(); }));
    EXPECT_EQ(result, L"null");
}

TEST_F(StandInEngine, RelaysCallsAndDeliversTheDriversEvents)
{
    test::EngineDriver driver;
    ComPtr<ICoreWebView2Environment> created;
    Outcome outcome;
    auto completed = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                             ICoreWebView2Environment*>([&](HRESULT result, ICoreWebView2Environment* made) {
        outcome = {true, result, GetCurrentThreadId()};
        created = made;
    });
    ASSERT_EQ(m_create(nullptr, L"C:\\data", nullptr, completed.Get()), S_OK);
    ASSERT_TRUE(driver.accept());
    EXPECT_EQ(driver.nextCall("CreateCoreWebView2EnvironmentWithOptions").value("userDataFolder", ""),
              "C:\\data");
    ASSERT_TRUE(pumpUntil([&] { return outcome.done; }));
    ComPtr<ICoreWebView2Controller> madeController;
    ASSERT_EQ(controller(created.Get(), madeController), S_OK);
    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(madeController->get_CoreWebView2(&view), S_OK);

    madeController->put_Bounds(RECT{0, 0, 1350, 811});
    Json bounds = driver.nextCall("put_Bounds");
    EXPECT_EQ(bounds.value("right", 0), 1350);
    EXPECT_EQ(bounds.value("bottom", 0), 811);
    view->Navigate(L"https://player.example/\u00e9");
    EXPECT_EQ(driver.nextCall("Navigate").value("uri", ""), "https://player.example/\xc3\xa9");

    struct Received
    {
        HRESULT asString;
        std::wstring text;
        std::wstring json;
    };
    std::vector<Received> messages;
    auto onMessage = handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebMessageReceivedEventArgs*>(
        [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) {
            Received received{};
            LPWSTR text = nullptr;
            received.asString = arguments->TryGetWebMessageAsString(&text);
            if (text != nullptr)
                received.text = text;
            CoTaskMemFree(text);
            LPWSTR json = nullptr;
            arguments->get_WebMessageAsJson(&json);
            received.json = json;
            CoTaskMemFree(json);
            messages.push_back(received);
        });
    EventRegistrationToken token{};
    view->add_WebMessageReceived(onMessage.Get(), &token);
    driver.sendEvent({{"event", "webMessage"}, {"json", "\"hi\""}, {"text", "hi"}});
    driver.sendEvent({{"event", "webMessage"}, {"json", "{\"a\":1}"}});
    ASSERT_TRUE(pumpUntil([&] { return messages.size() == 2; }));
    EXPECT_EQ(messages[0].asString, S_OK);
    EXPECT_EQ(messages[0].text, L"hi");
    EXPECT_EQ(messages[1].asString, E_INVALIDARG);
    EXPECT_EQ(messages[1].json, L"{\"a\":1}");

    auto onPermission = handler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2PermissionRequestedEventArgs*>(
        [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* arguments) {
            COREWEBVIEW2_PERMISSION_KIND kind{};
            arguments->get_PermissionKind(&kind);
            if (kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ)
                arguments->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        });
    view->add_PermissionRequested(onPermission.Get(), &token);
    driver.sendEvent({{"event", "permission"}, {"id", 7}, {"kind", 6}});
    Json answer = driver.nextReply("permission");
    EXPECT_EQ(answer.value("id", 0), 7);
    EXPECT_EQ(answer.value("state", -1), 2);

    std::wstring result;
    auto executed = handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        [&](HRESULT, LPCWSTR json) { result = json; });
    view->ExecuteScript(L"6 * 7", executed.Get());
    Json call = driver.nextCall("ExecuteScript");
    EXPECT_EQ(call.value("script", ""), "6 * 7");
    driver.sendEvent({{"event", "scriptResult"}, {"id", call.value("id", 0)}, {"json", "42"}});
    ASSERT_TRUE(pumpUntil([&] { return !result.empty(); }));
    EXPECT_EQ(result, L"42");

    // Once the driver is gone the engine answers alone.
    result.clear();
    view->ExecuteScript(L"1", executed.Get());
    driver.hangUp();
    ASSERT_TRUE(pumpUntil([&] { return !result.empty(); }));
    EXPECT_EQ(result, L"null");
}

// Microsoft documents that a creation fails with E_ABORT when its parent window is destroyed first, and
// that its handler then runs before DestroyWindow returns.
TEST_F(StandInEngine, AControllerCreationUnderWayIsAbortedInsideItsParentsDestruction)
{
    ComPtr<ICoreWebView2Environment> created;
    Outcome outcome;
    ASSERT_EQ(environment(created, outcome), S_OK);
    auto makeParent = [] {
        return CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                               nullptr, nullptr);
    };
    struct Creation
    {
        int completions = 0;
        HRESULT result = E_PENDING;
        ComPtr<ICoreWebView2Controller> controller;
    };
    auto create = [&](HWND parent, Creation& creation) {
        auto completed =
            handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                    ICoreWebView2Controller*>([&](HRESULT result, ICoreWebView2Controller* made) {
                ++creation.completions;
                creation.result = result;
                creation.controller = made;
            });
        EXPECT_EQ(created->CreateCoreWebView2Controller(parent, completed.Get()), S_OK);
    };

    Creation aborted;
    {
        test::EngineKnobs delay{{L"ZKM_ENGINE_CONTROLLER_DELAY", L"300"}};
        HWND parent = makeParent();
        create(parent, aborted);
        EXPECT_EQ(aborted.completions, 0);
        DestroyWindow(parent);
        EXPECT_EQ(aborted.completions, 1) << "completed inside DestroyWindow";
        EXPECT_EQ(aborted.result, E_ABORT);
        EXPECT_FALSE(aborted.controller);
    }
    // The delay over, nothing more comes; a creation that completed is not aborted by a later
    // destruction of its parent.
    Creation completed;
    HWND parent = makeParent();
    create(parent, completed);
    EXPECT_TRUE(pumpUntil([&] { return completed.completions == 1; }));
    pumpFor(500);
    DestroyWindow(parent);
    EXPECT_EQ(aborted.completions, 1);
    EXPECT_EQ(completed.completions, 1);
    EXPECT_EQ(completed.result, S_OK);
    EXPECT_TRUE(completed.controller);
}

// Microsoft documents that every environment object of a browser receives its exit, and that a handler
// is called until it is removed.
TEST_F(StandInEngine, ABrowsersExitReachesEveryEnvironmentOfItUntilRemoved)
{
    test::EngineDriver driver;
    struct Watched
    {
        ComPtr<ICoreWebView2Environment5> environment;
        EventRegistrationToken token{};
        int reports = 0;
    };
    std::vector<std::unique_ptr<Watched>> watched;
    bool accepted = false;
    auto watch = [&] {
        auto entry = std::make_unique<Watched>();
        ComPtr<ICoreWebView2Environment> created;
        Outcome outcome;
        EXPECT_EQ(environment(created, outcome), S_OK);
        if (!accepted)
            accepted = driver.accept();
        EXPECT_EQ(created.As(&entry->environment), S_OK);
        Watched* self = entry.get();
        auto exited = handler<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                              ICoreWebView2BrowserProcessExitedEventArgs*>(
            [self](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
                ++self->reports;
            });
        EXPECT_EQ(entry->environment->add_BrowserProcessExited(exited.Get(), &entry->token), S_OK);
        Json added = driver.nextCall("add_BrowserProcessExited");
        watched.push_back(std::move(entry));
        return added;
    };
    auto reports = [&] {
        std::vector<int> counts;
        for (const auto& entry : watched)
            counts.push_back(entry->reports);
        return counts;
    };

    Json first = watch();
    Json second = watch();
    EXPECT_EQ(second.value("environment", 0), first.value("environment", 0) + 1);
    EXPECT_EQ(second.value("browser", -1), first.value("browser", -2));
    driver.sendEvent({{"event", "processFailed"}, {"kind", 0}});
    Json lost = driver.nextCall("browserLost");
    EXPECT_EQ(lost.value("browser", -1), first.value("browser", -2));
    Json third = watch(); // under the next browser
    EXPECT_EQ(third.value("browser", -1), lost.value("browser", -2) + 1);

    // By default the report is the lost browser's; it reaches both of its environments.
    driver.sendEvent({{"event", "browserProcessExited"}, {"kind", 1}, {"pid", 42}});
    EXPECT_TRUE(pumpUntil([&] { return reports() == std::vector{1, 1, 0}; }));

    EXPECT_EQ(watched[0]->environment->remove_BrowserProcessExited(watched[0]->token), S_OK);
    Json removed = driver.nextCall("remove_BrowserProcessExited");
    EXPECT_EQ(removed.value("environment", 0), first.value("environment", -1));
    EXPECT_TRUE(removed.value("removed", false));
    EXPECT_EQ(watched[0]->environment->remove_BrowserProcessExited(watched[0]->token), S_OK);
    EXPECT_FALSE(driver.nextCall("remove_BrowserProcessExited").value("removed", true));

    // A late report of the same browser, then one naming the present browser.
    driver.sendEvent({{"event", "browserProcessExited"}, {"browser", lost.value("browser", 0)}});
    driver.sendEvent({{"event", "browserProcessExited"}, {"browser", third.value("browser", 0)}});
    EXPECT_TRUE(pumpUntil([&] { return reports() == std::vector{1, 2, 1}; }));
}

// What the driver names by its own key (a navigation the page started) gets the browser's next id,
// the same each time it is named; the engine's error page commits with an id of its own; a hang is
// reported at once and then every interval while it lasts.
TEST_F(StandInEngine, NavigationIdsErrorPagesAndHangsFollowTheDriver)
{
    test::EngineDriver driver;
    ComPtr<ICoreWebView2> view = webView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(driver.accept());
    std::vector<std::pair<std::string, UINT64>> events; // "starting" / "loading" / "error page", id
    std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> failures;
    EventRegistrationToken token{};
    view->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) {
                UINT64 id = 0;
                arguments->get_NavigationId(&id);
                events.emplace_back("starting", id);
            })
            .Get(),
        &token);
    view->add_ContentLoading(
        handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                ICoreWebView2ContentLoadingEventArgs*>([&](ICoreWebView2*,
                                                           ICoreWebView2ContentLoadingEventArgs* arguments) {
            UINT64 id = 0;
            arguments->get_NavigationId(&id);
            BOOL errorPage = FALSE;
            arguments->get_IsErrorPage(&errorPage);
            events.emplace_back(errorPage ? "error page" : "loading", id);
        }).Get(),
        &token);
    view->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                arguments->get_ProcessFailedKind(&kind);
                failures.push_back(kind);
            })
            .Get(),
        &token);

    ASSERT_EQ(view->Navigate(L"https://player.example/"), S_OK);
    auto program = driver.nextCall("Navigate").value("navigationId", UINT64{0});
    ASSERT_NE(program, 0u);
    driver.sendEvent({{"event", "navigationStarting"}, {"navigationId", program}});
    driver.sendEvent({{"event", "navigationStarting"}, {"navigationKey", 9}});
    driver.sendEvent({{"event", "navigationStarting"}, {"navigationKey", 9}, {"redirected", true}});
    driver.sendEvent({{"event", "contentLoading"}, {"navigationKey", 9}});
    driver.sendEvent({{"event", "processFailed"}, {"kind", 1}, {"reason", 3}, {"errorPage", true}});
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 5; }));
    UINT64 page = events[1].second;
    UINT64 errorPage = events[4].second;
    EXPECT_EQ(events, (std::vector<std::pair<std::string, UINT64>>{{"starting", program},
                                                                   {"starting", page},
                                                                   {"starting", page},
                                                                   {"loading", page},
                                                                   {"error page", errorPage}}));
    EXPECT_EQ(page, program + 1);
    EXPECT_EQ(errorPage, page + 1);
    ASSERT_EQ(view->Navigate(L"https://player.example/"), S_OK);
    EXPECT_EQ(driver.nextCall("Navigate").value("navigationId", UINT64{0}), errorPage + 1);

    failures.clear();
    driver.sendEvent({{"event", "hang"}, {"milliseconds", 1000}, {"interval", 250}});
    ASSERT_TRUE(pumpUntil([&] { return failures.size() == 4; }));
    pumpFor(600);
    EXPECT_EQ(failures, std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>(
                            4, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE));
}

} // namespace
} // namespace zkm
