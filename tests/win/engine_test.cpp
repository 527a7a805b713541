// The stand-in engine on its own and with a driver: completions come later from the message loop, the
// failure knobs fail the stage they name, and the relay carries calls out and events in.
#include <windows.h>

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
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

} // namespace
} // namespace zkm
