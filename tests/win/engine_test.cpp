// The stand-in engine on its own and with a driver: completions come later from the message loop, the
// failure knobs fail the stage they name, and the relay carries calls out and events in.
#include <windows.h>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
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

// Adapts a callable to one WebView2 callback interface. Arguments has to repeat the parameter list
// of that interface's Invoke exactly, or the override does not compile. Interface pointers reach
// the callable as raw pointers lent for the length of the call, so a test that wants to keep one
// assigns it to a ComPtr, which takes its own reference.
template <class Interface, class... Arguments> class Handler final : public webview2::ComObject<Interface>
{
  public:
    explicit Handler(std::function<void(Arguments...)> function) : m_function(std::move(function))
    {
    }
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override
    {
        // The callable returns nothing, so the engine is told S_OK whatever the test's lambda
        // found. A lambda reports through the variables it captures.
        m_function(arguments...);
        return S_OK;
    }

  private:
    std::function<void(Arguments...)> m_function;
};

// Callers write out the interface and the Invoke parameter types, and the type of the lambda is
// deduced from the argument. For example, handler<ICoreWebView2ExecuteScriptCompletedHandler,
// HRESULT, LPCWSTR>(...) makes a Handler whose Invoke takes (HRESULT, LPCWSTR). The lambdas here
// mostly capture by reference, so what they capture has to outlive every call the engine may still
// make.
template <class Interface, class... Arguments, class Function> ComPtr<Interface> handler(Function function)
{
    return webview2::makeComObject<Handler<Interface, Arguments...>>(std::move(function));
}

using test::pumpUntil;

// Runs the message loop for the whole given time, because the condition never holds. Tests use it
// to give something unwanted the chance to arrive before they check that it did not; without it
// such a check would pass simply because no messages had been dispatched.
void pumpFor(DWORD milliseconds)
{
    pumpUntil([] { return false; }, milliseconds);
}

// The names of the engine's messages ("call" or "engine") up to the first one named `last`, included.
std::vector<std::string> namesUntil(test::EngineDriver& driver, const std::string& last)
{
    std::vector<std::string> names;
    for (;;)
    {
        // A null message means the driver had nothing more to give within ten seconds. The marker
        // pushed for it makes the caller's comparison fail while still showing the names read so
        // far, and it ends a loop that would otherwise go on waiting.
        Json message = driver.next(10000);
        if (message.is_null())
        {
            names.push_back("(nothing more)");
            return names;
        }
        // A message that has both keys counts as a call. One with neither yields an empty name and
        // is skipped, so it does not disturb the order being compared.
        std::string name = message.contains("call") ? message.value("call", "") : message.value("engine", "");
        if (name.empty())
            continue;
        names.push_back(name);
        // Reading stops right at the wanted name, so whatever follows it stays with the driver for
        // the next reader.
        if (name == last)
            return names;
    }
}

// The SDK's colour is a plain C struct without operator==, so the channels are compared one by
// one. Alpha is included, since the engine treats opaque, transparent and half-transparent colours
// differently.
bool sameColour(COREWEBVIEW2_COLOR a, COREWEBVIEW2_COLOR b)
{
    return a.A == b.A && a.R == b.R && a.G == b.G && a.B == b.B;
}

using CreateEnvironment = HRESULT STDAPICALLTYPE(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Loads the engine's loader library and offers the usual creation chain: environment(), then
// controller() on its result, or webView() for both at once. Googletest makes a new fixture object
// for each test, but the engine numbers its requests per process, so a test that needs such a
// number reads it from a driver message instead of assuming that it starts at one. Tests that
// examine the creating call itself use m_create directly.
class StandInEngine : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The thread joins a single-threaded apartment, the model WebView2 requires, in which
        // completions are delivered through the thread's own message loop. Every wait in these
        // tests therefore has to pump messages rather than sleep.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_library = LoadLibraryW(test::buildFile(L"engine\\WebView2Loader.dll").c_str());
        // A fatal failure in SetUp keeps the test body from running, so the bodies may call
        // m_create without testing it for null.
        ASSERT_NE(m_library, nullptr);
        // The step through void* avoids the warning some compilers give for a direct cast between
        // unrelated function pointer types. The calling convention and parameters in
        // CreateEnvironment have to match the export, since nothing checks them at run time.
        m_create = reinterpret_cast<CreateEnvironment*>(
            reinterpret_cast<void*>(GetProcAddress(m_library, "CreateCoreWebView2EnvironmentWithOptions")));
        ASSERT_NE(m_create, nullptr);
    }

    // What a completion handler saw. The flag is kept apart from the result so that a completion
    // carrying a failure still counts as arrived, and E_PENDING in result shows that no handler
    // has run. The lambdas fill it by position, so the order of the fields matters.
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
                // The thread is recorded inside the callback, which lets a test prove that the
                // engine came back on the thread that made the request.
                outcome = {true, result, GetCurrentThreadId()};
                // Assigning the raw pointer to the ComPtr adds a reference, which keeps the object
                // alive after the callback returns. When the creation failed the pointer is null
                // and the ComPtr ends up empty.
                environment = created;
            });
        HRESULT returned = m_create(nullptr, L"C:\\data", nullptr, completed.Get());
        // No message has been pumped yet, so a completion seen here can only have run inside the
        // call. This is why the test of inline completions cannot use this helper.
        EXPECT_FALSE(outcome.done) << "completed inside the creating call";
        // Only an accepted request is waited for, because a refused one never calls its handler
        // and the wait would run to its time limit. The return value is the answer of the call
        // itself, while the result of the creation is in outcome.result: with
        // ZKM_ENGINE_CREATE=80070005 the call returns that code and done stays false, but with
        // ZKM_ENGINE_ENVIRONMENT=8007000e it returns S_OK and outcome.result becomes
        // E_OUTOFMEMORY.
        if (returned == S_OK)
        {
            EXPECT_TRUE(pumpUntil([&] { return outcome.done; }));
        }
        return returned;
    }

    // Creates a controller and waits for it. Unlike environment(), it expects the call to be
    // accepted and returns the HRESULT given to the completion handler, so a caller can compare it
    // directly with the code a failure knob names. E_PENDING comes back if no completion arrived
    // in time.
    HRESULT controller(ICoreWebView2Environment* environment, ComPtr<ICoreWebView2Controller>& controller)
    {
        Outcome outcome;
        auto completed =
            handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                    ICoreWebView2Controller*>([&](HRESULT result, ICoreWebView2Controller* created) {
                outcome = {true, result, GetCurrentThreadId()};
                controller = created;
            });
        // The desktop window serves as parent because it exists for the whole run, so the creation
        // cannot be aborted by the destruction of its parent.
        EXPECT_EQ(environment->CreateCoreWebView2Controller(GetDesktopWindow(), completed.Get()), S_OK);
        EXPECT_FALSE(outcome.done) << "completed inside the creating call";
        EXPECT_TRUE(pumpUntil([&] { return outcome.done; }));
        return outcome.result;
    }

    // Goes through the whole chain for tests that only need the web view. The local references to
    // the environment and the controller are released on return, and the tests go on using the
    // view alone. After a failed step the result is empty, which is why callers assert it before
    // the first call.
    ComPtr<ICoreWebView2> webView()
    {
        ComPtr<ICoreWebView2Environment> created;
        Outcome outcome;
        EXPECT_EQ(environment(created, outcome), S_OK);
        ComPtr<ICoreWebView2Controller> madeController;
        EXPECT_EQ(controller(created.Get(), madeController), S_OK);
        ComPtr<ICoreWebView2> view;
        // The expectations above do not stop the function, so the controller may be null here
        // after a failure that has already been recorded.
        if (madeController)
        {
            EXPECT_EQ(madeController->get_CoreWebView2(&view), S_OK);
        }
        return view;
    }

    HMODULE m_library = nullptr;
    // Points into m_library, so it can be called only while that module stays loaded.
    CreateEnvironment* m_create = nullptr;
};

TEST_F(StandInEngine, CompletesLaterOnTheCallingThreadFromItsMessageLoop)
{
    ComPtr<ICoreWebView2Environment> created;
    Outcome outcome;
    ASSERT_EQ(environment(created, outcome), S_OK);
    EXPECT_EQ(outcome.result, S_OK);
    // The environment was requested on the test's own thread, and its completion has to arrive on
    // that thread too.
    EXPECT_EQ(outcome.thread, GetCurrentThreadId());
    ASSERT_TRUE(created);

    ComPtr<ICoreWebView2Controller> madeController;
    ASSERT_EQ(controller(created.Get(), madeController), S_OK);
    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(madeController->get_CoreWebView2(&view), S_OK);
    ComPtr<ICoreWebView2Settings> settings;
    ASSERT_EQ(view->get_Settings(&settings), S_OK);
    EXPECT_EQ(settings->put_AreDefaultContextMenusEnabled(FALSE), S_OK);
    // Starts as the opposite of the expected value, so a getter that returned S_OK without writing
    // anything would not pass.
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
        // Each knob lives in a block of its own, and its effect ends with the block. The same
        // request succeeding further down shows both that the knob was the cause of the failure
        // and that nothing of it remains.
        test::EngineKnobs knob{{L"ZKM_ENGINE_CREATE", L"80070005"}};
        ComPtr<ICoreWebView2Environment> created;
        Outcome outcome;
        EXPECT_EQ(environment(created, outcome), static_cast<HRESULT>(0x80070005));
        // The helper does not wait after a refusal, so the loop is run here to let a wrongly
        // queued completion show itself. Both captured variables are still alive at this point.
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
    // Each stage needs a working object from the stage before it, so a good environment,
    // controller and view are made between the failing attempts.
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
        // This knob tells the two directions apart: "get" fails the request for the settings
        // object and "put" fails a setter on it. A code may follow after a colon, and without one
        // the failure is E_FAIL, as the last block shows. The view existed before the knob was
        // set, so the engine looks at the knob at the time of the call.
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
    // No driver is created in this test, so the answers below are the ones the engine gives by
    // itself.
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
    // Navigate has returned but no message has been dispatched, so a count above zero would mean
    // that the event was raised inside the call.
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
    // With no driver the script is not evaluated: "1 + 1" gives null rather than 2. A script
    // without a value is reported as the JSON text null, four characters long, so waiting for a
    // non-empty result works here too.
    EXPECT_EQ(result, L"null");
}

TEST_F(StandInEngine, RelaysCallsAndDeliversTheDriversEvents)
{
    test::EngineDriver driver;
    ComPtr<ICoreWebView2Environment> created;
    Outcome outcome;
    // The environment is requested without the fixture's helper, so that the driver can be
    // accepted and the relayed call examined before the test starts to wait for the completion.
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

    // The rectangle starts at the origin, so its right and bottom edges equal its width and
    // height, and the relayed message carries the edges.
    madeController->put_Bounds(RECT{0, 0, 1350, 811});
    Json bounds = driver.nextCall("put_Bounds");
    EXPECT_EQ(bounds.value("right", 0), 1350);
    EXPECT_EQ(bounds.value("bottom", 0), 811);
    view->Navigate(L"https://player.example/\u00e9");
    // The relay turns UTF-16 text into UTF-8. U+00E9 needs two bytes: the top bits give 0xC0 + 3 =
    // 0xC3 and the low six bits give 0x80 + 0x29 = 0xA9. Passing the code unit on as one byte
    // would produce invalid UTF-8.
    EXPECT_EQ(driver.nextCall("Navigate").value("uri", ""), "https://player.example/\xc3\xa9");

    // Keeps both views of a message: the attempt to read it as a string, with its HRESULT, and its
    // JSON text, which exists for every message.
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
            // Both getters hand over memory that the handler has to release with CoTaskMemFree.
            // The text stays null for a message that is not a string, and it is tested before the
            // assignment because a std::wstring cannot be made from a null pointer. Freeing null
            // does nothing.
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
    // The "json" field is itself JSON text, so the string hi is sent with its quotes. The first
    // event also has "text" and can be read as a string; the second, an object, has none and makes
    // TryGetWebMessageAsString answer E_INVALIDARG.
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
            // Only the clipboard request is denied. Kind 6 in the event below is
            // COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, so the engine's reply has to carry
            // state 2, which is COREWEBVIEW2_PERMISSION_STATE_DENY. A wrongly translated kind
            // would leave the state unchanged.
            if (kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ)
                arguments->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        });
    view->add_PermissionRequested(onPermission.Get(), &token);
    driver.sendEvent({{"event", "permission"}, {"id", 7}, {"kind", 6}});
    Json answer = driver.nextReply("permission");
    // The reply repeats the id of the event, which is how a driver matches an answer to its
    // request. The fallback values differ from the expected ones, so a missing field fails the
    // check.
    EXPECT_EQ(answer.value("id", 0), 7);
    EXPECT_EQ(answer.value("state", -1), 2);

    std::wstring result;
    auto executed = handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        [&](HRESULT, LPCWSTR json) { result = json; });
    view->ExecuteScript(L"6 * 7", executed.Get());
    Json call = driver.nextCall("ExecuteScript");
    EXPECT_EQ(call.value("script", ""), "6 * 7");
    // The answer has to name the id from the relayed call, because that is what ties it to the
    // waiting handler. The value 42 comes from the driver; the engine only passes it on.
    driver.sendEvent({{"event", "scriptResult"}, {"id", call.value("id", 0)}, {"json", "42"}});
    ASSERT_TRUE(pumpUntil([&] { return !result.empty(); }));
    EXPECT_EQ(result, L"42");

    // Once the driver is gone the engine answers alone.
    result.clear();
    // The script is requested while the driver is still connected and the connection is closed
    // straight afterwards, so this also covers a request that is open when the driver goes away.
    // The result was cleared first, since the old "42" would have ended the wait at once.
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
    // A real top-level window, never shown, that the test can destroy when it chooses. The desktop
    // window used elsewhere would not do for that.
    auto makeParent = [] {
        return CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                               nullptr, nullptr);
    };
    // Completions are counted rather than flagged, because the test also has to notice a handler
    // that runs twice.
    struct Creation
    {
        int completions = 0;
        HRESULT result = E_PENDING;
        ComPtr<ICoreWebView2Controller> controller;
    };
    // Starts a creation and returns without pumping, so that the caller decides what happens while
    // it is under way. The handler writes into the given Creation, which has to stay alive until
    // no completion can come any more.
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

    // Declared outside the block so that it outlives the delayed completion: if the engine still
    // delivered that one after the abort, it would be counted here and seen by the last checks.
    Creation aborted;
    {
        // The delay of 300 ms keeps the creation unfinished when the window is destroyed. Nothing
        // is pumped in between, so the completion counted right after DestroyWindow must have run
        // inside it.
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
    // The wait of 500 ms is longer than the 300 ms delay of the aborted creation, so a completion
    // left over from it would have fired by now.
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
    // One environment under observation. Each entry is held through a unique_ptr because its
    // handler keeps a plain pointer to it, and growth of the vector would otherwise move the entry
    // away from under that pointer.
    struct Watched
    {
        ComPtr<ICoreWebView2Environment5> environment;
        EventRegistrationToken token{};
        int reports = 0;
    };
    std::vector<std::unique_ptr<Watched>> watched;
    // The driver's connection is accepted once, after the first environment has been created, and
    // serves the later ones as well.
    bool accepted = false;
    // Creates an environment, subscribes to the exit of its browser and returns the relayed
    // subscription message. That message carries the numbers of the environment and of its
    // browser, on which the checks below rest.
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
    // Lists the counts in the order of the watch() calls, so a single comparison checks at once
    // who received a report and who did not.
    auto reports = [&] {
        std::vector<int> counts;
        for (const auto& entry : watched)
            counts.push_back(entry->reports);
        return counts;
    };

    Json first = watch();
    Json second = watch();
    // Environments are numbered one after the other, and the first two share a browser. The
    // fallbacks -1 and -2 differ on purpose: if both messages lacked the field, equal fallbacks
    // would let the comparison pass.
    EXPECT_EQ(second.value("environment", 0), first.value("environment", 0) + 1);
    EXPECT_EQ(second.value("browser", -1), first.value("browser", -2));
    // Kind 0 is COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED. The engine counts the
    // browser as lost from then on, so the next environment belongs to a browser with the
    // following number.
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
    // Removing the same token again is not an error for the caller, who still gets S_OK. Only the
    // relayed "removed" flag tells that nothing was registered under it any more.
    EXPECT_EQ(watched[0]->environment->remove_BrowserProcessExited(watched[0]->token), S_OK);
    EXPECT_FALSE(driver.nextCall("remove_BrowserProcessExited").value("removed", true));

    // A late report of the same browser, then one naming the present browser.
    driver.sendEvent({{"event", "browserProcessExited"}, {"browser", lost.value("browser", 0)}});
    driver.sendEvent({{"event", "browserProcessExited"}, {"browser", third.value("browser", 0)}});
    // The first environment stays at 1 because its handler was removed, the second goes from 1 to
    // 2 with the late report of the lost browser, and the third gets its first report from its own
    // browser.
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
    // All handlers append to one list, so the comparison below checks the order across the
    // different kinds of event and not only within each kind.
    std::vector<std::pair<std::string, UINT64>> events; // "starting" / "loading" / "error page", id
    std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> failures;
    EventRegistrationToken token{};
    // The handler is a temporary that lives until the end of this statement. After that only the
    // reference held by the engine keeps it alive, as COM's rules for registered handlers require.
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
    // The type of the fallback decides the type that value() returns, so UINT64{0} reads the id as
    // a 64-bit number; a plain 0 would read it as an int.
    auto program = driver.nextCall("Navigate").value("navigationId", UINT64{0});
    ASSERT_NE(program, 0u);
    driver.sendEvent({{"event", "navigationStarting"}, {"navigationId", program}});
    driver.sendEvent({{"event", "navigationStarting"}, {"navigationKey", 9}});
    driver.sendEvent({{"event", "navigationStarting"}, {"navigationKey", 9}, {"redirected", true}});
    driver.sendEvent({{"event", "contentLoading"}, {"navigationKey", 9}});
    // One event with two effects: it reports the failure of the renderer, and "errorPage" makes
    // the engine load its error page, which is the fifth entry in the list.
    driver.sendEvent({{"event", "processFailed"}, {"kind", 1}, {"reason", 3}, {"errorPage", true}});
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 5; }));
    // These positions may be read because the assertion above stops the test unless exactly five
    // events arrived.
    UINT64 page = events[1].second;
    UINT64 errorPage = events[4].second;
    EXPECT_EQ(events, (std::vector<std::pair<std::string, UINT64>>{{"starting", program},
                                                                   {"starting", page},
                                                                   {"starting", page},
                                                                   {"loading", page},
                                                                   {"error page", errorPage}}));
    // Ids are handed out one after the other whoever starts the navigation. If Navigate got 5, the
    // page's navigation gets 6, its redirect and loading keep 6, the error page gets 7 and the
    // next Navigate 8. The driver's key 9 never appears as an id.
    EXPECT_EQ(page, program + 1);
    EXPECT_EQ(errorPage, page + 1);
    ASSERT_EQ(view->Navigate(L"https://player.example/"), S_OK);
    EXPECT_EQ(driver.nextCall("Navigate").value("navigationId", UINT64{0}), errorPage + 1);

    // The renderer failure sent earlier has been recorded too and would spoil the count.
    failures.clear();
    driver.sendEvent({{"event", "hang"}, {"milliseconds", 1000}, {"interval", 250}});
    // A hang of 1000 ms with an interval of 250 ms is reported at about 0, 250, 500 and 750 ms,
    // which makes four; the end of the hang brings no fifth. The extra 600 ms of pumping run past
    // that end to prove it.
    ASSERT_TRUE(pumpUntil([&] { return failures.size() == 4; }));
    pumpFor(600);
    EXPECT_EQ(failures, std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>(
                            4, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE));
}

// Microsoft documents AddScriptToExecuteOnDocumentCreated as asynchronous: the script is in place once its
// completion has run. By default the engine confirms some time later (ZKM_ENGINE_SCRIPT_DELAY, 50 ms), and
// the driver adds the script only at its "scriptAdded", so a document created meanwhile runs without it;
// with a delay of 0 it confirms at once (the driver adds the script at the call) and completes from the
// message loop; a failed confirmation (ZKM_ENGINE_SCRIPT) adds nothing.
TEST_F(StandInEngine, DocumentScriptsApplyFromTheirConfirmation)
{
    test::EngineDriver driver;
    ComPtr<ICoreWebView2> view = webView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(driver.accept());
    struct Confirmation
    {
        int calls = 0;
        HRESULT result = E_PENDING;
        std::wstring id;
    };
    // Requests a document script and records its confirmation without waiting for it, so that a
    // test can do other things in between. The id is tested for null because a std::wstring cannot
    // be built from a null pointer.
    auto add = [&](const wchar_t* script, Confirmation& confirmation) {
        auto completed =
            handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
                [&confirmation](HRESULT result, LPCWSTR id) {
                    ++confirmation.calls;
                    confirmation.result = result;
                    confirmation.id = id != nullptr ? id : L"";
                });
        EXPECT_EQ(view->AddScriptToExecuteOnDocumentCreated(script, completed.Get()), S_OK);
    };

    // The null entry stands for the default delay. It needs the cast because a bare nullptr and a
    // string literal would not give the braced list one common element type.
    for (const wchar_t* delay : {static_cast<const wchar_t*>(nullptr), L"300"})
    {
        SCOPED_TRACE(delay == nullptr ? "by default" : "ZKM_ENGINE_SCRIPT_DELAY=300");
        // The optional lets the knob exist only in the pass that needs it and still end with that
        // pass. The type of the list is spelled out because emplace cannot deduce one from plain
        // braces.
        std::optional<test::EngineKnobs> later;
        if (delay != nullptr)
            later.emplace(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>>{
                {L"ZKM_ENGINE_SCRIPT_DELAY", delay}});
        Confirmation delayed;
        // The navigation follows at once, while the script is still unconfirmed. The relay
        // therefore has to show the request as pending, then Navigate, and only then
        // "scriptAdded", which is the order in which a driver lets the new document run without
        // the script.
        add(L"window.b = 2", delayed);
        ASSERT_EQ(view->Navigate(L"https://player.example/"), S_OK);
        EXPECT_EQ(delayed.calls, 0);
        EXPECT_TRUE(driver.nextCall("AddScriptToExecuteOnDocumentCreated").value("pending", false));
        EXPECT_EQ(namesUntil(driver, "scriptAdded"), (std::vector<std::string>{"Navigate", "scriptAdded"}));
        ASSERT_TRUE(pumpUntil([&] { return delayed.calls == 1; }));
        EXPECT_EQ(delayed.result, S_OK);
        EXPECT_FALSE(delayed.id.empty());
    }

    // In place at the call with a delay of 0, even in a shuffled run.
    test::EngineKnobs atOnce{{L"ZKM_ENGINE_SCRIPT_DELAY", L"0"}};
    Confirmation confirmed;
    add(L"window.a = 1", confirmed);
    EXPECT_EQ(confirmed.calls, 0) << "confirmed inside the call";
    Json call = driver.nextCall("AddScriptToExecuteOnDocumentCreated");
    // The fallback is the opposite of the expected value, so a message without the field fails the
    // check.
    EXPECT_FALSE(call.value("pending", true));
    ASSERT_TRUE(pumpUntil([&] { return confirmed.calls == 1; }));
    EXPECT_EQ(confirmed.result, S_OK);
    EXPECT_FALSE(confirmed.id.empty());

    // The next script of the process fails, the one after it does not.
    unsigned failing = call.value("number", 0u) + 1;
    std::wstring failure = L"80004005@" + std::to_wstring(failing);
    test::EngineKnobs failingScript{{L"ZKM_ENGINE_SCRIPT", failure.c_str()}};
    Confirmation failed;
    Confirmation fine;
    add(L"window.c = 3", failed);
    add(L"window.d = 4", fine);
    Json first = driver.nextCall("AddScriptToExecuteOnDocumentCreated");
    Json second = driver.nextCall("AddScriptToExecuteOnDocumentCreated");
    EXPECT_EQ(first.value("number", 0u), failing);
    // The failing script is reported as pending even though the delay is still 0, because a driver
    // adds a script that is not pending right at the call. Its "scriptAdded" then never follows.
    EXPECT_TRUE(first.value("pending", false));
    EXPECT_FALSE(second.value("pending", true));
    ASSERT_TRUE(pumpUntil([&] { return failed.calls == 1 && fine.calls == 1; }));
    EXPECT_EQ(failed.result, E_FAIL);
    EXPECT_TRUE(failed.id.empty());
    EXPECT_EQ(fine.result, S_OK);
    // Collects what the driver still receives for 300 ms, since the absence of a message can only
    // be shown by waiting for it.
    for (const Json& message : driver.messages(300))
        EXPECT_NE(message.value("engine", ""), "scriptAdded") << "a failed script was added";
}

// The start of a chosen engine fails: the n-th environment or controller request of the process, with
// the HRESULT the test names (Microsoft names ERROR_INVALID_STATE as the failure after which a new
// environment does not help); the requests before and after it succeed.
TEST_F(StandInEngine, TheChosenEnvironmentAndControllerFail)
{
    test::EngineDriver driver;
    ComPtr<ICoreWebView2Environment> first;
    Outcome outcome;
    ASSERT_EQ(environment(first, outcome), S_OK);
    ASSERT_TRUE(driver.accept());
    unsigned environments = driver.nextCall("CreateCoreWebView2EnvironmentWithOptions").value("number", 0u);
    ASSERT_NE(environments, 0u);
    ComPtr<ICoreWebView2Controller> firstController;
    ASSERT_EQ(controller(first.Get(), firstController), S_OK);
    unsigned controllers = driver.nextCall("CreateCoreWebView2Controller").value("number", 0u);
    ASSERT_NE(controllers, 0u);

    // The numbers are counted from the requests already made. If the first environment was number
    // 1, the knob names 3, and the next three requests (2, 3 and 4) succeed, fail and succeed. If
    // the first controller was number 1, the list names 2 and 4, so requests 2 to 5 fail, succeed,
    // fail and succeed.
    std::wstring environmentFailure = L"8007139f@" + std::to_wstring(environments + 2);
    std::wstring controllerFailure =
        L"80004005@" + std::to_wstring(controllers + 1) + L"," + std::to_wstring(controllers + 3);
    // Both knobs stay set for the rest of the test. Environments and controllers have separate
    // counters, so neither loop shifts the numbers of the other.
    test::EngineKnobs failing{{L"ZKM_ENGINE_ENVIRONMENT", environmentFailure.c_str()},
                              {L"ZKM_ENGINE_CONTROLLER", controllerFailure.c_str()}};
    std::vector<HRESULT> environmentResults;
    for (int i = 0; i < 3; ++i)
    {
        ComPtr<ICoreWebView2Environment> created;
        Outcome each;
        EXPECT_EQ(environment(created, each), S_OK);
        environmentResults.push_back(each.result);
        // The object and the result have to agree: a success comes with an environment, and a
        // failure comes without one.
        EXPECT_EQ(created != nullptr, SUCCEEDED(each.result));
    }
    // The code 8007139f in the knob is this same HRESULT, since ERROR_INVALID_STATE is 5023, or
    // 0x139F.
    EXPECT_EQ(environmentResults,
              (std::vector<HRESULT>{S_OK, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), S_OK}));
    std::vector<HRESULT> controllerResults;
    for (int i = 0; i < 4; ++i)
    {
        ComPtr<ICoreWebView2Controller> made;
        // The controllers are requested from the first environment, which was created before the
        // knobs were set, so a refused environment has no part in these results.
        controllerResults.push_back(controller(first.Get(), made));
        EXPECT_EQ(made != nullptr, SUCCEEDED(controllerResults.back()));
    }
    EXPECT_EQ(controllerResults, (std::vector<HRESULT>{E_FAIL, S_OK, E_FAIL, S_OK}));
}

// Microsoft documents two ways for a controller to start with its background colour, without the white
// of a colour set after its creation: the creation options (ICoreWebView2Environment10 and the options'
// third version) and WEBVIEW2_DEFAULT_BACKGROUND_COLOR as the environment is created. A colour set through
// the controller shows from when the engine has taken it: later with ZKM_ENGINE_BACKGROUND_DELAY. The
// driver paints what the engine says it shows ("background").
TEST_F(StandInEngine, ABackgroundGivenAtCreationShowsFromTheStart)
{
    test::EngineDriver driver;
    ComPtr<ICoreWebView2Environment> created;
    Outcome outcome;
    {
        // The value is read as alpha, red, green, blue: FF, 20, 21, 24. The variable is gone again
        // before any controller is created, so a controller that shows this colour proves that the
        // environment kept it.
        test::EngineKnobs variable{{L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"FF202124"}};
        ASSERT_EQ(environment(created, outcome), S_OK);
    }
    ASSERT_TRUE(driver.accept());
    const COREWEBVIEW2_COLOR dark{0xFF, 0x20, 0x21, 0x24};

    // The variable as it was when the environment was created.
    ComPtr<ICoreWebView2Controller> fromVariable;
    ASSERT_EQ(controller(created.Get(), fromVariable), S_OK);
    Json shown = driver.nextEngine("background");
    EXPECT_EQ(shown.value("r", 0), 0x20);
    EXPECT_EQ(shown.value("b", 0), 0x24);
    ComPtr<ICoreWebView2Controller2> second;
    ASSERT_EQ(fromVariable.As(&second), S_OK);
    COREWEBVIEW2_COLOR colour{};
    EXPECT_EQ(second->get_DefaultBackgroundColor(&colour), S_OK);
    EXPECT_TRUE(sameColour(colour, dark));

    // The creation options: they start from the environment's colour; only opaque or transparent ones.
    ComPtr<ICoreWebView2Environment10> tenth;
    ASSERT_EQ(created.As(&tenth), S_OK);
    ComPtr<ICoreWebView2ControllerOptions> options;
    ASSERT_EQ(tenth->CreateCoreWebView2ControllerOptions(&options), S_OK);
    ComPtr<ICoreWebView2ControllerOptions3> third;
    ASSERT_EQ(options.As(&third), S_OK);
    EXPECT_EQ(third->get_DefaultBackgroundColor(&colour), S_OK);
    EXPECT_TRUE(sameColour(colour, dark));
    // Alpha 0x80 is neither opaque nor fully transparent, so the options refuse the colour. The
    // same rule is checked on the controller further down, with 0x7F.
    EXPECT_EQ(third->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0x80, 0, 0, 0}), E_INVALIDARG);
    const COREWEBVIEW2_COLOR chosen{0xFF, 0x10, 0x20, 0x30};
    ASSERT_EQ(third->put_DefaultBackgroundColor(chosen), S_OK);
    ComPtr<ICoreWebView2Controller> withOptions;
    bool done = false;
    // The fixture's controller() makes the call without options, so this creation is started and
    // awaited by hand.
    auto completed =
        handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
            [&](HRESULT, ICoreWebView2Controller* made) {
                done = true;
                withOptions = made;
            });
    ASSERT_EQ(
        tenth->CreateCoreWebView2ControllerWithOptions(GetDesktopWindow(), options.Get(), completed.Get()),
        S_OK);
    Json call = driver.nextCall("CreateCoreWebView2ControllerWithOptions");
    // Green is the channel that separates the two colours most closely: 0x20 in the chosen colour
    // against 0x21 in the one from the environment. A controller that ignored its options would
    // fail here by one.
    EXPECT_EQ(call["background"].value("g", 0), 0x20);
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_TRUE(withOptions);
    EXPECT_EQ(driver.nextEngine("background").value("g", 0), 0x20);
    // From here on this pointer means the controller made with options, and the colours set below
    // go to it.
    ASSERT_EQ(withOptions.As(&second), S_OK);
    EXPECT_EQ(second->get_DefaultBackgroundColor(&colour), S_OK);
    EXPECT_TRUE(sameColour(colour, chosen));

    // Set through the controller: the old colour shows until the engine has taken the new one, some time
    // later by default; at once with a delay of 0.
    struct Setting
    {
        const wchar_t* delay; // null: the default
        std::vector<std::string> names;
    } settings[] = {
        {nullptr, {"put_DefaultBackgroundColor", "Navigate", "background"}},
        {L"300", {"put_DefaultBackgroundColor", "Navigate", "background"}},
        {L"0", {"put_DefaultBackgroundColor", "background", "Navigate"}},
    };
    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(withOptions->get_CoreWebView2(&view), S_OK);
    for (const Setting& setting : settings)
    {
        SCOPED_TRACE(setting.delay == nullptr ? L"by default" : setting.delay);
        std::optional<test::EngineKnobs> delay;
        if (setting.delay != nullptr)
            delay.emplace(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>>{
                {L"ZKM_ENGINE_BACKGROUND_DELAY", setting.delay}});
        ASSERT_EQ(second->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0xFF, 1, 2, 3}), S_OK);
        ASSERT_EQ(view->Navigate(L"https://player.example/"), S_OK);
        // Reading ends at the last expected name, which differs from case to case. Every case
        // consumes its own three messages that way and leaves none for the next.
        EXPECT_EQ(namesUntil(driver, setting.names.back()), setting.names);
    }
    EXPECT_EQ(second->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0x7F, 1, 2, 3}), E_INVALIDARG);

    // A runtime before the options.
    test::EngineKnobs older{{L"ZKM_ENGINE_WITHOUT", L"Environment10,ControllerOptions3"}};
    ComPtr<ICoreWebView2Environment10> none;
    EXPECT_EQ(created.As(&none), E_NOINTERFACE);
    EXPECT_EQ(options.As(&third), E_NOINTERFACE);
    ComPtr<ICoreWebView2ControllerOptions2> secondOptions;
    EXPECT_EQ(options.As(&secondOptions), S_OK);
}

// Microsoft promises no order between some events and the others (the document's audio flag against
// its navigation events, a browser's exit report against its failure). ZKM_ENGINE_LATE holds the kinds it
// names back; each kind keeps its own order, and a permission request, which the driver uses to know
// that the program has handled everything it sent, comes after whatever is held.
TEST_F(StandInEngine, EventsWithoutAPromisedOrderMayComeLate)
{
    // The part after the colon is the time in milliseconds for which events of that kind are held
    // back. Kinds that are not named arrive without this delay.
    test::EngineKnobs late{{L"ZKM_ENGINE_LATE", L"documentPlayingAudio:200"}};
    test::EngineDriver driver;
    ComPtr<ICoreWebView2> view = webView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(driver.accept());
    ComPtr<ICoreWebView2_8> audio;
    ASSERT_EQ(view.As(&audio), S_OK);
    std::vector<std::string> seen;
    EventRegistrationToken token{};
    view->add_ContentLoading(
        handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                ICoreWebView2ContentLoadingEventArgs*>([&](ICoreWebView2*,
                                                           ICoreWebView2ContentLoadingEventArgs*) {
            seen.push_back("loading");
        }).Get(),
        &token);
    audio->add_IsDocumentPlayingAudioChanged(
        handler<ICoreWebView2IsDocumentPlayingAudioChangedEventHandler, ICoreWebView2*,
                IUnknown*>([&](ICoreWebView2*, IUnknown*) {
            // The event carries no value, so the handler asks the view. The driver sends both
            // changes before either is delivered, and the test still expects "audio on" and then
            // "audio off", so the property has to change together with the delivery of each held
            // event.
            BOOL playing = FALSE;
            audio->get_IsDocumentPlayingAudio(&playing);
            seen.push_back(playing ? "audio on" : "audio off");
        }).Get(),
        &token);
    view->add_PermissionRequested(
        handler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2PermissionRequestedEventArgs*>([&](ICoreWebView2*,
                                                                ICoreWebView2PermissionRequestedEventArgs*) {
            seen.push_back("permission");
        }).Get(),
        &token);

    driver.sendEvent({{"event", "documentPlayingAudio"}, {"playing", true}});
    driver.sendEvent({{"event", "contentLoading"}, {"navigationKey", 1}});
    driver.sendEvent({{"event", "documentPlayingAudio"}, {"playing", false}});
    driver.sendEvent({{"event", "contentLoading"}, {"navigationKey", 2}});
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 4; }));
    // Sent as on, loading, off, loading. Both loading events overtake the held audio events, while
    // the two audio events keep their order between themselves.
    EXPECT_EQ(seen, (std::vector<std::string>{"loading", "loading", "audio on", "audio off"}));

    seen.clear();
    driver.sendEvent({{"event", "documentPlayingAudio"}, {"playing", true}});
    driver.sendEvent({{"event", "permission"}, {"id", 1}, {"kind", 2}});
    // Once the reply is here, the permission handler has run, and the audio event held before it
    // has been delivered first. The list can therefore be compared without waiting out the 200 ms.
    ASSERT_FALSE(driver.nextReply("permission").is_null());
    EXPECT_EQ(seen, (std::vector<std::string>{"audio on", "permission"}));

    // Events the driver sends as one batch come back to back, in its order.
    seen.clear();
    // The knob is still set, but inside a batch the audio event is not held back. In the nested
    // braces a list of key and value pairs becomes a JSON object and a list of such objects
    // becomes an array, so "events" holds two events.
    driver.sendEvent({{"event", "batch"},
                      {"events",
                       {{{"event", "documentPlayingAudio"}, {"playing", false}},
                        {{"event", "contentLoading"}, {"navigationKey", 3}}}}});
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"audio off", "loading"}));
}

// Nothing in the documentation promises that a completion runs only after the call that starts it has
// returned: ZKM_ENGINE_INLINE runs the completions it names inside that call.
TEST_F(StandInEngine, CompletionsMayRunInsideTheCallThatStartsThem)
{
    // From here on nothing pumps messages. Each result is checked right after the call that starts
    // it, so it can only be present if the handler ran inside that call. The fixture's helpers are
    // avoided because they treat exactly this as a failure.
    test::EngineKnobs inlined{{L"ZKM_ENGINE_INLINE", L"environment,controller,script"}};
    ComPtr<ICoreWebView2Environment> created;
    auto environmentDone =
        handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                ICoreWebView2Environment*>([&](HRESULT, ICoreWebView2Environment* made) { created = made; });
    ASSERT_EQ(m_create(nullptr, L"C:\\data", nullptr, environmentDone.Get()), S_OK);
    ASSERT_TRUE(created) << "the environment completed later";

    ComPtr<ICoreWebView2Controller> made;
    auto controllerDone =
        handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
            [&](HRESULT, ICoreWebView2Controller* controller) { made = controller; });
    ASSERT_EQ(created->CreateCoreWebView2Controller(GetDesktopWindow(), controllerDone.Get()), S_OK);
    ASSERT_TRUE(made) << "the controller completed later";

    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(made->get_CoreWebView2(&view), S_OK);
    std::wstring id;
    auto scriptDone =
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            [&](HRESULT, LPCWSTR added) { id = added != nullptr ? added : L""; });
    ASSERT_EQ(view->AddScriptToExecuteOnDocumentCreated(L"1", scriptDone.Get()), S_OK);
    EXPECT_FALSE(id.empty()) << "the script was confirmed later";
}

// Microsoft documents that once a controller is closed its calls, and its web view's, fail with
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE), and that its events stop.
TEST_F(StandInEngine, AClosedControllerRefusesEveryCall)
{
    test::EngineDriver driver;
    ComPtr<ICoreWebView2Environment> created;
    Outcome outcome;
    ASSERT_EQ(environment(created, outcome), S_OK);
    ASSERT_TRUE(driver.accept());
    ComPtr<ICoreWebView2Controller> madeController;
    ASSERT_EQ(controller(created.Get(), madeController), S_OK);
    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(madeController->get_CoreWebView2(&view), S_OK);
    int loads = 0;
    EventRegistrationToken token{};
    view->add_ContentLoading(
        handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                ICoreWebView2ContentLoadingEventArgs*>([&](ICoreWebView2*,
                                                           ICoreWebView2ContentLoadingEventArgs*) {
            ++loads;
        }).Get(),
        &token);
    // The first Close succeeds, while the second one below is refused like any other call. The
    // test keeps its references to the controller and the view, so the objects are still there to
    // answer with the error.
    ASSERT_EQ(madeController->Close(), S_OK);
    const HRESULT invalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    EXPECT_EQ(madeController->put_Bounds(RECT{0, 0, 10, 10}), invalidState);
    EXPECT_EQ(madeController->put_IsVisible(FALSE), invalidState);
    EXPECT_EQ(madeController->Close(), invalidState);
    EXPECT_EQ(view->Navigate(L"https://player.example/"), invalidState);
    // No handler is needed, because the call has to be refused before there is anything to
    // complete.
    EXPECT_EQ(view->AddScriptToExecuteOnDocumentCreated(L"1", nullptr), invalidState);
    driver.sendEvent({{"event", "contentLoading"}, {"navigationKey", 1}});
    // The driver can still send an event for the closed view. The loop runs for 300 ms to let it
    // arrive, so the zero below means that it was dropped and not merely late.
    pumpFor(300);
    EXPECT_EQ(loads, 0);
    // Another controller of the same environment is not affected.
    ComPtr<ICoreWebView2Controller> next;
    // The environment outlives the closed controller, so a new one can be made from it and accepts
    // calls as usual.
    ASSERT_EQ(controller(created.Get(), next), S_OK);
    EXPECT_EQ(next->put_Bounds(RECT{0, 0, 10, 10}), S_OK);
}

} // namespace
} // namespace zkm
