// The stand-in engine's COM objects: environment, controller, web view, settings and event arguments.
// Every call of the program is sent to the driver; the driver's events reach the program's handlers on
// the UI thread. Test knobs (environment variables, HRESULTs as hexadecimal digits):
//   ZKM_ENGINE_ENVIRONMENT  result handed to the environment's completion handler ("@N,M" after it: only
//                           the N-th and M-th request of the process, as for ZKM_ENGINE_CREATE, _CONTROLLER
//                           and _SCRIPT)
//   ZKM_ENGINE_CONTROLLER   result handed to the controller's completion handler
//   ZKM_ENGINE_SCRIPT       result of a document script's confirmation; a failed one is never added
//   ZKM_ENGINE_SCRIPT_DELAY milliseconds before a document script is confirmed (50 by default; 0: in place
//                           at the call; the driver's "scriptDelay" event changes it); the driver adds it
//                           only then ("scriptAdded")
//   ZKM_ENGINE_BACKGROUND_DELAY  milliseconds before a colour set through the controller shows (100 by
//                           default; 0: at once)
//   WEBVIEW2_DEFAULT_BACKGROUND_COLOR  AARRGGBB, read as an environment is created: its controllers start
//                           with that colour (so do the creation options it makes)
//   ZKM_ENGINE_WITHOUT      "Environment10", "ControllerOptions3": left out, as older runtimes
//   ZKM_ENGINE_LATE         "kind[:ms],...": the driver's events of those kinds come that much later
//   ZKM_ENGINE_INLINE       "environment,controller,script,execute": completions inside their call
//   ZKM_ENGINE_CONTROLLER_DELAY  milliseconds before a controller creation completes (the driver's
//                           "controllerDelay" event changes it); a parent window destroyed meanwhile
//                           completes it with E_ABORT (controller_creation.cpp)
//   ZKM_ENGINE_SETTINGS     "get" fails get_Settings, "put" fails every settings change; ":XXXXXXXX"
//                           after it chooses the HRESULT (E_FAIL otherwise)
//   ZKM_ENGINE_DELAY        milliseconds before the environment completes
//   ZKM_ENGINE_RETRY        when set, the caller's browser and user data folder pointers are read again
//                           just before the environment completes, as Microsoft's loader does when it
//                           asks again after a failed completion; relayed as a second
//                           CreateCoreWebView2EnvironmentWithOptions call with "again": true
// Once the browser is lost (the driver's "processFailed" of kind 0), the environment, controller, web view
// and settings made under it fail every call with kLostBrowserResult and relay nothing. Its exit report
// ("browserProcessExited") reaches every environment made under it, old ones included, until the handler
// is removed. Navigation ids are counted in each browser, as Chromium numbers its navigations: the
// program's Navigate and NavigateToString take the next one, and so does each navigation the driver names
// by a key of its own (one the page started, the engine's error page).
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>
#include <wrl/client.h>

#include "platform/webview2/com_object.hpp"
#include "platform/webview2/interfaces.hpp"
#include "tests/engine/engine.hpp"
#include "tests/engine/objects.hpp"
#include "tests/engine/painter.hpp"

using Microsoft::WRL::ComPtr;

namespace zkm::engine
{
namespace
{

using webview2::ComObject;
using webview2::makeComObject;

unsigned environmentsMade = 0;
// Requests counted in the process, from 1, for the failure knobs that name one of them.
unsigned environmentRequests = 0;
unsigned controllerRequests = 0;
unsigned scriptsAdded = 0;

// As a runtime does, the engine confirms a document script and shows a colour set through the controller
// some time after the call, not at once: a page loaded meanwhile runs without the script, and the old
// colour shows meanwhile. A knob of 0 puts either in place at the call, shuffled run or not.
constexpr unsigned kScriptDelay = 50;
constexpr unsigned kBackgroundDelay = 100;

unsigned delayOf(unsigned fixed, std::wstring_view what)
{
    return fixed == 0 ? 0 : varied(fixed, what);
}

// The delay before a document script is confirmed: ZKM_ENGINE_SCRIPT_DELAY, then the driver's
// "scriptDelay" event. UI thread only.
std::optional<unsigned>& driverScriptDelay()
{
    static auto* delay = new std::optional<unsigned>();
    return *delay;
}

unsigned scriptDelay()
{
    return delayOf(driverScriptDelay() ? *driverScriptDelay()
                                       : millisecondsKnob(L"ZKM_ENGINE_SCRIPT_DELAY", kScriptDelay),
                   L"script");
}

// A colour the engine shows: relayed for the driver to paint behind the page from now on.
Json colourMessage(COREWEBVIEW2_COLOR colour)
{
    return {{"engine", "background"}, {"a", colour.A}, {"r", colour.R}, {"g", colour.G}, {"b", colour.B}};
}

bool isWhite(COREWEBVIEW2_COLOR colour)
{
    return colour.A == 0xFF && colour.R == 0xFF && colour.G == 0xFF && colour.B == 0xFF;
}

INT64 nextToken()
{
    static INT64 token = 0;
    return ++token;
}

// The handlers subscribed to one event, in subscription order.
template <class Handler> class Subscribers
{
  public:
    HRESULT add(Handler* handler, EventRegistrationToken* token)
    {
        if (handler == nullptr || token == nullptr)
            return E_INVALIDARG;
        token->value = nextToken();
        m_handlers.emplace_back(token->value, handler);
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token)
    {
        erase(token);
        return S_OK;
    }
    // Whether the token was subscribed.
    bool erase(EventRegistrationToken token)
    {
        return std::erase_if(m_handlers, [&](const auto& entry) { return entry.first == token.value; }) != 0;
    }
    // A handler may unsubscribe while it runs: call a copy of the list.
    template <class Sender, class Arguments> void raise(Sender* sender, Arguments* arguments)
    {
        auto handlers = m_handlers;
        for (auto& entry : handlers)
            entry.second->Invoke(sender, arguments);
    }

  private:
    std::vector<std::pair<INT64, ComPtr<Handler>>> m_handlers;
};

// The next navigation id of that browser.
UINT64 newNavigationId(unsigned browser)
{
    static auto* last = new std::map<unsigned, UINT64>();
    return ++(*last)[browser];
}

HRESULT subscribed(const char* name, EventRegistrationToken* token)
{
    if (token == nullptr)
        return E_INVALIDARG;
    token->value = nextToken();
    send({{"call", name}});
    return S_OK;
}

// A value handed out through the caller's pointer.
template <class Out, class Value> HRESULT giveOut(Out* out, const Value& value)
{
    if (out == nullptr)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// A copy of the text handed out through the caller's pointer, in memory the caller frees.
HRESULT giveOutCopy(LPWSTR* out, std::wstring_view text)
{
    if (out == nullptr)
        return E_POINTER;
    *out = coTaskCopy(text);
    return S_OK;
}

// A call on an object whose browser is gone, or on a closed controller and its web view (the same
// result, as Microsoft documents for a closed controller).
#define ZKM_REFUSE_IF_LOST()                                                                                 \
    if (browserLost(m_generation) || closed())                                                               \
        return kLostBrowserResult;

// An event the stand-in never raises: the subscription is only relayed.
#define ZKM_UNRAISED_EVENT(Name, Handler)                                                                    \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler*, EventRegistrationToken* token) override                   \
    {                                                                                                        \
        ZKM_REFUSE_IF_LOST()                                                                                 \
        return subscribed("add_" #Name, token);                                                              \
    }                                                                                                        \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken) override                                 \
    {                                                                                                        \
        return S_OK;                                                                                         \
    }

// An event the driver raises: the subscription is relayed and the handler kept in `subscribers`.
#define ZKM_RAISED_EVENT(Name, Handler, subscribers)                                                         \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override           \
    {                                                                                                        \
        ZKM_REFUSE_IF_LOST()                                                                                 \
        send({{"call", "add_" #Name}});                                                                      \
        return subscribers.add(handler, token);                                                              \
    }                                                                                                        \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override                           \
    {                                                                                                        \
        return subscribers.remove(token);                                                                    \
    }

struct SettingsFailure
{
    bool get = false;
    bool put = false;
    HRESULT result = E_FAIL;
};

SettingsFailure settingsFailure()
{
    SettingsFailure failure;
    std::optional<std::wstring> text = knob(L"ZKM_ENGINE_SETTINGS");
    if (!text)
        return failure;
    failure.get = text->rfind(L"get", 0) == 0;
    failure.put = text->rfind(L"put", 0) == 0;
    std::size_t colon = text->find(L':');
    if (colon != std::wstring::npos)
        failure.result = static_cast<HRESULT>(std::wcstoul(text->c_str() + colon + 1, nullptr, 16));
    return failure;
}

class Settings final : public ComObject<ICoreWebView2Settings>
{
    unsigned m_generation = browserGeneration();
    static bool closed()
    {
        return false;
    }

  public:
#define ZKM_SETTING(Name)                                                                                    \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override                                               \
    {                                                                                                        \
        if (value == nullptr)                                                                                \
            return E_POINTER;                                                                                \
        *value = m_##Name;                                                                                   \
        return S_OK;                                                                                         \
    }                                                                                                        \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override                                                \
    {                                                                                                        \
        ZKM_REFUSE_IF_LOST()                                                                                 \
        send({{"call", "put_" #Name}, {"value", value != FALSE}});                                           \
        SettingsFailure failure = settingsFailure();                                                         \
        if (failure.put)                                                                                     \
            return failure.result;                                                                           \
        m_##Name = value;                                                                                    \
        return S_OK;                                                                                         \
    }                                                                                                        \
                                                                                                             \
  private:                                                                                                   \
    BOOL m_##Name = TRUE;                                                                                    \
                                                                                                             \
  public:
    ZKM_SETTING(IsScriptEnabled)
    ZKM_SETTING(IsWebMessageEnabled)
    ZKM_SETTING(AreDefaultScriptDialogsEnabled)
    ZKM_SETTING(IsStatusBarEnabled)
    ZKM_SETTING(AreDevToolsEnabled)
    ZKM_SETTING(AreDefaultContextMenusEnabled)
    ZKM_SETTING(AreHostObjectsAllowed)
    ZKM_SETTING(IsZoomControlEnabled)
    ZKM_SETTING(IsBuiltInErrorPageEnabled)
#undef ZKM_SETTING
};

class WebMessageArguments final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs>
{
  public:
    WebMessageArguments(std::wstring source, std::wstring json, std::optional<std::wstring> text)
        : m_source(std::move(source)), m_json(std::move(json)), m_text(std::move(text))
    {
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override
    {
        return copyOut(m_source, source);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override
    {
        return copyOut(m_json, json);
    }
    // The engine answers E_INVALIDARG when the page posted something other than a string.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override
    {
        if (text == nullptr)
            return E_POINTER;
        *text = nullptr;
        if (!m_text)
            return E_INVALIDARG;
        return copyOut(*m_text, text);
    }

  private:
    static HRESULT copyOut(const std::wstring& value, LPWSTR* out)
    {
        if (out == nullptr)
            return E_POINTER;
        *out = coTaskCopy(value);
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    std::wstring m_source;
    std::wstring m_json;
    std::optional<std::wstring> m_text;
};

class Deferral final : public ComObject<ICoreWebView2Deferral>
{
  public:
    explicit Deferral(std::function<void()> complete) : m_complete(std::move(complete))
    {
    }
    HRESULT STDMETHODCALLTYPE Complete() override
    {
        if (!m_complete)
            return E_UNEXPECTED;
        auto complete = std::exchange(m_complete, nullptr);
        complete();
        return S_OK;
    }

  private:
    std::function<void()> m_complete;
};

class PermissionArguments final : public ComObject<ICoreWebView2PermissionRequestedEventArgs>
{
  public:
    PermissionArguments(std::int64_t id, std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind,
                        bool userInitiated)
        : m_id(id), m_uri(std::move(uri)), m_kind(kind), m_userInitiated(userInitiated)
    {
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        return giveOutCopy(uri, m_uri);
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override
    {
        return giveOut(kind, m_kind);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* userInitiated) override
    {
        return giveOut(userInitiated, m_userInitiated);
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override
    {
        return giveOut(state, m_state);
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override
    {
        send({{"call", "put_State"}, {"id", m_id}, {"state", static_cast<int>(state)}});
        m_state = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override
    {
        if (deferral == nullptr)
            return E_POINTER;
        m_deferred = true;
        ComPtr<PermissionArguments> self(this);
        *deferral = makeComObject<Deferral>([self] { self->answer(); }).Detach();
        return S_OK;
    }
    // The answer goes back once the handlers have run, or when the deferral they took completes.
    void answerUnlessDeferred()
    {
        if (!m_deferred)
            answer();
    }

  private:
    void answer()
    {
        send({{"reply", "permission"}, {"id", m_id}, {"state", static_cast<int>(m_state)}});
    }
    std::int64_t m_id;
    std::wstring m_uri;
    COREWEBVIEW2_PERMISSION_KIND m_kind;
    BOOL m_userInitiated;
    COREWEBVIEW2_PERMISSION_STATE m_state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    bool m_deferred = false;
};

class ContentLoadingArguments final : public ComObject<ICoreWebView2ContentLoadingEventArgs>
{
  public:
    ContentLoadingArguments(bool errorPage, UINT64 id) : m_errorPage(errorPage), m_id(id)
    {
    }
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* errorPage) override
    {
        return giveOut(errorPage, m_errorPage ? TRUE : FALSE);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override
    {
        return giveOut(id, m_id);
    }

  private:
    bool m_errorPage;
    UINT64 m_id;
};

class NavigationStartingArguments final : public ComObject<ICoreWebView2NavigationStartingEventArgs>
{
  public:
    NavigationStartingArguments(std::wstring uri, bool userInitiated, bool redirected, UINT64 id)
        : m_uri(std::move(uri)), m_userInitiated(userInitiated), m_redirected(redirected), m_id(id)
    {
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        return giveOutCopy(uri, m_uri);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* userInitiated) override
    {
        return giveOut(userInitiated, m_userInitiated);
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override
    {
        return giveOut(redirected, m_redirected);
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override
    {
        if (headers != nullptr)
            *headers = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override
    {
        return giveOut(cancel, m_cancel);
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override
    {
        // Recorded only: the driver's browser has started the navigation already.
        m_cancel = cancel;
        send({{"call", "NavigationStarting.put_Cancel"}, {"navigationId", m_id}, {"value", cancel != FALSE}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override
    {
        return giveOut(id, m_id);
    }

  private:
    std::wstring m_uri;
    BOOL m_userInitiated;
    BOOL m_redirected;
    UINT64 m_id;
    BOOL m_cancel = FALSE;
};

// A new window the driver's browser was asked for. What the handlers decide goes back to the driver.
class NewWindowArguments final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs>
{
  public:
    NewWindowArguments(std::int64_t id, std::wstring uri, bool userInitiated)
        : m_id(id), m_uri(std::move(uri)), m_userInitiated(userInitiated)
    {
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        return giveOutCopy(uri, m_uri);
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) override
    {
        m_newWindow = newWindow;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) override
    {
        if (newWindow == nullptr)
            return E_POINTER;
        return m_newWindow.CopyTo(newWindow);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override
    {
        m_handled = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override
    {
        return giveOut(handled, m_handled);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* userInitiated) override
    {
        return giveOut(userInitiated, m_userInitiated);
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override
    {
        if (deferral != nullptr)
            *deferral = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) override
    {
        if (features != nullptr)
            *features = nullptr;
        return E_NOTIMPL;
    }
    void answer()
    {
        send({{"reply", "newWindow"},
              {"id", m_id},
              {"handled", m_handled != FALSE},
              {"newWindow", m_newWindow != nullptr}});
    }

  private:
    std::int64_t m_id;
    std::wstring m_uri;
    BOOL m_userInitiated;
    BOOL m_handled = FALSE;
    ComPtr<ICoreWebView2> m_newWindow;
};

class NavigationCompletedArguments final : public ComObject<ICoreWebView2NavigationCompletedEventArgs>
{
  public:
    NavigationCompletedArguments(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
        : m_success(success), m_status(status), m_id(id)
    {
    }
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override
    {
        return giveOut(success, m_success);
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override
    {
        return giveOut(status, m_status);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override
    {
        return giveOut(id, m_id);
    }

  private:
    BOOL m_success;
    COREWEBVIEW2_WEB_ERROR_STATUS m_status;
    UINT64 m_id;
};

// As recent engines give it: the eighth version tells of the document's audio, the nineteenth holds the
// memory target.
class WebView final : public ComObject<ICoreWebView2_19>
{
    unsigned m_generation = browserGeneration();
    bool m_closed = false;

  public:
    // The later versions as recent engines give them; only the eighth one's document audio and the
    // nineteenth one's memory target do more than refuse.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && (iid == __uuidof(ICoreWebView2) || iid == __uuidof(ICoreWebView2_2) ||
                                  iid == __uuidof(ICoreWebView2_3) || iid == __uuidof(ICoreWebView2_4) ||
                                  iid == __uuidof(ICoreWebView2_5) || iid == __uuidof(ICoreWebView2_6) ||
                                  iid == __uuidof(ICoreWebView2_7) || iid == __uuidof(ICoreWebView2_8)))
        {
            *object = static_cast<ICoreWebView2_19*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override
    {
        if (settings == nullptr)
            return E_POINTER;
        *settings = nullptr;
        ZKM_REFUSE_IF_LOST()
        send({{"call", "get_Settings"}});
        SettingsFailure failure = settingsFailure();
        if (failure.get)
            return failure.result;
        m_settings.CopyTo(settings);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override
    {
        return giveOutCopy(uri, m_source);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override
    {
        ZKM_REFUSE_IF_LOST()
        if (uri == nullptr)
            return E_INVALIDARG;
        m_source = uri;
        UINT64 id = newNavigationId(m_generation);
        send({{"call", "Navigate"}, {"uri", utf8(uri)}, {"navigationId", id}});
        completeAlone(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override
    {
        ZKM_REFUSE_IF_LOST()
        if (html == nullptr)
            return E_INVALIDARG;
        m_source = L"about:blank";
        UINT64 id = newNavigationId(m_generation);
        send({{"call", "NavigateToString"}, {"html", utf8(html)}, {"navigationId", id}});
        completeAlone(id);
        return S_OK;
    }
    ZKM_RAISED_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, m_navigationStarting)
    ZKM_RAISED_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, m_contentLoading)
    ZKM_UNRAISED_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
    ZKM_UNRAISED_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
    ZKM_RAISED_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, m_navigationCompleted)
    ZKM_UNRAISED_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    ZKM_UNRAISED_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    ZKM_UNRAISED_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    ZKM_RAISED_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, m_permissionRequested)
    ZKM_RAISED_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, m_processFailed)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override
    {
        ZKM_REFUSE_IF_LOST()
        if (script == nullptr)
            return E_INVALIDARG;
        std::wstring id = std::to_wstring(++m_scriptId);
        std::optional<HRESULT> failure = failureFor(L"ZKM_ENGINE_SCRIPT", ++scriptsAdded);
        bool inlined = completesInline(L"script");
        unsigned delay = inlined ? 0 : scriptDelay();
        // The script applies to the documents created once it is confirmed: later by default, and never
        // when it fails, the driver then waiting for "scriptAdded"; at once with a delay of 0.
        bool pending = delay > 0 || failure.has_value();
        send({{"call", "AddScriptToExecuteOnDocumentCreated"},
              {"id", utf8(id.c_str())},
              {"script", utf8(script)},
              {"pending", pending},
              {"number", scriptsAdded}});
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> keep(handler);
        ComPtr<WebView> self(this);
        std::string text = pending ? utf8(script) : std::string();
        auto confirm = [self, keep, id, failure, pending, text] {
            HRESULT result =
                self->browserGone() || self->closed() ? kLostBrowserResult : failure.value_or(S_OK);
            if (pending && SUCCEEDED(result))
                send({{"engine", "scriptAdded"}, {"id", utf8(id.c_str())}, {"script", text}});
            if (keep)
                keep->Invoke(result, SUCCEEDED(result) ? id.c_str() : nullptr);
        };
        if (inlined)
            confirm();
        else
            postAfter(delay, std::move(confirm));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override
    {
        send({{"call", "RemoveScriptToExecuteOnDocumentCreated"}, {"id", utf8(id)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override
    {
        ZKM_REFUSE_IF_LOST()
        if (script == nullptr)
            return E_INVALIDARG;
        std::int64_t id = ++m_executeId;
        send({{"call", "ExecuteScript"}, {"id", id}, {"script", utf8(script)}});
        if (handler == nullptr)
            return S_OK;
        ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> keep(handler);
        if (relayConnected())
            m_pendingScripts.emplace(id, keep);
        else if (completesInline(L"execute"))
            keep->Invoke(S_OK, L"null");
        else
            post([keep] { keep->Invoke(S_OK, L"null"); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reload() override
    {
        ZKM_REFUSE_IF_LOST()
        send({{"call", "Reload"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override
    {
        ZKM_REFUSE_IF_LOST()
        if (json == nullptr)
            return E_INVALIDARG;
        send({{"call", "PostWebMessageAsJson"}, {"json", utf8(json)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override
    {
        ZKM_REFUSE_IF_LOST()
        if (text == nullptr)
            return E_INVALIDARG;
        send({{"call", "PostWebMessageAsString"}, {"text", utf8(text)}});
        return S_OK;
    }
    ZKM_RAISED_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, m_webMessageReceived)
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override
    {
        return giveOut(value, GetCurrentProcessId());
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override
    {
        return giveOut(value, FALSE);
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override
    {
        return giveOut(value, FALSE);
    }
    HRESULT STDMETHODCALLTYPE GoBack() override
    {
        send({{"call", "GoBack"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoForward() override
    {
        send({{"call", "GoForward"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        send({{"call", "Stop"}});
        return S_OK;
    }
    ZKM_RAISED_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, m_newWindowRequested)
    ZKM_UNRAISED_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override
    {
        return giveOutCopy(title, L"");
    }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override
    {
        send({{"call", "AddHostObjectToScript"}});
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override
    {
        send({{"call", "OpenDevToolsWindow"}});
        return S_OK;
    }
    ZKM_UNRAISED_EVENT(ContainsFullScreenElementChanged,
                       ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override
    {
        return giveOut(value, FALSE);
    }
    ZKM_UNRAISED_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override
    {
        send({{"call", "AddWebResourceRequestedFilter"},
              {"uri", utf8(uri)},
              {"context", static_cast<int>(context)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override
    {
        send({{"call", "RemoveWebResourceRequestedFilter"},
              {"uri", utf8(uri)},
              {"context", static_cast<int>(context)}});
        return S_OK;
    }
    ZKM_UNRAISED_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
    ZKM_UNRAISED_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
    HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override
    {
        return E_NOTIMPL;
    }
    ZKM_UNRAISED_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
    HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** manager) override
    {
        if (manager != nullptr)
            *manager = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override
    {
        if (environment != nullptr)
            *environment = nullptr;
        return E_NOTIMPL;
    }
    // Relayed: a suspended page would stop the player's timers.
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override
    {
        send({{"call", "TrySuspend"}});
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Resume() override
    {
        send({{"call", "Resume"}});
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* suspended) override
    {
        return giveOut(suspended, FALSE);
    }
    HRESULT STDMETHODCALLTYPE
    SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    ZKM_UNRAISED_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
    ZKM_UNRAISED_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
    ZKM_UNRAISED_EVENT(ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler)
    HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                         ICoreWebView2PrintToPdfCompletedHandler*) override
    {
        return E_NOTIMPL;
    }
    ZKM_UNRAISED_EVENT(IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* muted) override
    {
        return giveOut(muted, FALSE);
    }
    HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL muted) override
    {
        send({{"call", "put_IsMuted"}, {"value", muted != FALSE}});
        return S_OK;
    }
    ZKM_RAISED_EVENT(IsDocumentPlayingAudioChanged, ICoreWebView2IsDocumentPlayingAudioChangedEventHandler,
                     m_playingAudioChanged)
    HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* playing) override
    {
        return giveOut(playing, m_playingAudio ? TRUE : FALSE);
    }
    // Versions 9 to 18: not modelled.
#define ZKM_UNUSED_SLOT(slot)                                                                                \
    HRESULT STDMETHODCALLTYPE unusedSlot##slot() override                                                    \
    {                                                                                                        \
        return E_NOTIMPL;                                                                                    \
    }
    ZKM_WEBVIEW2_SLOTS_88_TO_118(ZKM_UNUSED_SLOT)
#undef ZKM_UNUSED_SLOT
    HRESULT STDMETHODCALLTYPE
    get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level) override
    {
        return giveOut(level, m_memoryLevel);
    }
    HRESULT STDMETHODCALLTYPE
    put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override
    {
        ZKM_REFUSE_IF_LOST()
        send({{"call", "put_MemoryUsageTargetLevel"}, {"value", static_cast<int>(level)}});
        m_memoryLevel = level;
        return S_OK;
    }

    // Events from the driver, on the UI thread.
    void webMessage(const Json& message)
    {
        std::optional<std::wstring> text;
        if (message.contains("text") && message["text"].is_string())
            text = wide(message["text"].get<std::string>());
        auto arguments =
            makeComObject<WebMessageArguments>(wide(message.value("source", std::string())),
                                               wide(message.value("json", std::string("null"))), text);
        m_webMessageReceived.raise(this, arguments.Get());
    }
    void permission(const Json& message)
    {
        auto arguments = makeComObject<PermissionArguments>(
            message.value("id", std::int64_t{0}), wide(message.value("uri", std::string())),
            static_cast<COREWEBVIEW2_PERMISSION_KIND>(message.value("kind", 0)),
            message.value("userInitiated", true));
        m_permissionRequested.raise(this, arguments.Get());
        arguments->answerUnlessDeferred();
    }
    void navigationStarting(const Json& message)
    {
        auto arguments = makeComObject<NavigationStartingArguments>(
            wide(message.value("uri", std::string())), message.value("userInitiated", false),
            message.value("redirected", false), navigationIdOf(message));
        m_navigationStarting.raise(this, arguments.Get());
    }
    void contentLoading(const Json& message)
    {
        // The new document's address, where the driver names it: Source follows the top-level document.
        if (message.contains("source"))
            m_source = wide(message.value("source", std::string()));
        auto arguments = makeComObject<ContentLoadingArguments>(message.value("errorPage", false),
                                                                navigationIdOf(message));
        m_contentLoading.raise(this, arguments.Get());
    }
    // A same-document navigation: the document stays, its address changes.
    void sourceChanged(const Json& message)
    {
        m_source = wide(message.value("source", std::string()));
    }
    void newWindow(const Json& message)
    {
        auto arguments = makeComObject<NewWindowArguments>(message.value("id", std::int64_t{0}),
                                                           wide(message.value("uri", std::string())),
                                                           message.value("userInitiated", true));
        m_newWindowRequested.raise(this, arguments.Get());
        arguments->answer();
    }
    void navigationCompleted(const Json& message)
    {
        raiseNavigationCompleted(message.value("success", true),
                                 static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(message.value("status", 0)),
                                 navigationIdOf(message));
    }
    void scriptResult(const Json& message)
    {
        auto found = m_pendingScripts.find(message.value("id", std::int64_t{0}));
        if (found == m_pendingScripts.end())
            return;
        ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler = std::move(found->second);
        m_pendingScripts.erase(found);
        std::wstring json = wide(message.value("json", std::string("null")));
        handler->Invoke(static_cast<HRESULT>(message.value("hr", 0u)), json.c_str());
    }
    void processFailed(const Json& message)
    {
        auto arguments = processFailedArguments(message);
        m_processFailed.raise(this, arguments.Get());
        // The engine shows its error page in place of the lost document, a navigation of its own, which
        // commits before whatever the program loads next.
        if (message.value("errorPage", false))
        {
            auto errorPage = makeComObject<ContentLoadingArguments>(true, newNavigationId(m_generation));
            m_contentLoading.raise(this, errorPage.Get());
        }
    }
    // The driver's "hang": the renderer stops answering for `milliseconds`. The engine reports it at once
    // and again every `interval` while it lasts (ProcessFailed, render process unresponsive), whatever
    // the program does meanwhile; a later hang, or one of 0 ms, ends it.
    void hang(const Json& message)
    {
        unsigned serial = ++m_hangSerial;
        unsigned interval = std::max(1u, message.value("interval", 5000u));
        reportHang(serial, 0, message.value("milliseconds", 0u), interval);
    }
    // The driver's "documentPlayingAudio" {playing}: the document starts or stops playing audio.
    void playingAudio(const Json& message)
    {
        m_playingAudio = message.value("playing", false);
        m_playingAudioChanged.raise(this, static_cast<IUnknown*>(nullptr));
    }
    bool browserGone() const
    {
        return browserLost(m_generation);
    }
    // Its controller closed: calls refused, no more events.
    bool closed() const
    {
        return m_closed;
    }
    void close()
    {
        m_closed = true;
    }
    // Without a driver nothing else will answer the scripts still waiting.
    void driverGone()
    {
        auto pending = std::exchange(m_pendingScripts, {});
        for (auto& entry : pending)
            entry.second->Invoke(S_OK, L"null");
    }

  private:
    void reportHang(unsigned serial, unsigned elapsed, unsigned duration, unsigned interval)
    {
        if (serial != m_hangSerial || elapsed >= duration || browserLost(m_generation))
            return;
        auto arguments = processFailedArguments(
            {{"kind", static_cast<int>(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)},
             {"reason", static_cast<int>(COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE)}});
        m_processFailed.raise(this, arguments.Get());
        ComPtr<WebView> self(this);
        postAfter(interval, [self, serial, elapsed, duration, interval] {
            self->reportHang(serial, elapsed + interval, duration, interval);
        });
    }
    // The id of the navigation an event of the driver names: the program's by its id, any other by the
    // driver's key, which gets this browser's next id the first time it is named.
    UINT64 navigationIdOf(const Json& message)
    {
        if (message.contains("navigationId"))
            return message.value("navigationId", UINT64{0});
        if (!message.contains("navigationKey"))
            return 0;
        auto [entry, added] =
            m_keyedNavigations.try_emplace(message.value("navigationKey", std::int64_t{0}), 0);
        if (added)
            entry->second = newNavigationId(m_generation);
        return entry->second;
    }
    void completeAlone(UINT64 id)
    {
        if (relayConnected())
            return;
        ComPtr<WebView> self(this);
        post([self, id] { self->raiseNavigationCompleted(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id); });
    }
    void raiseNavigationCompleted(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
    {
        auto arguments = makeComObject<NavigationCompletedArguments>(success, status, id);
        m_navigationCompleted.raise(this, arguments.Get());
    }

    ComPtr<Settings> m_settings = makeComObject<Settings>();
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL m_memoryLevel = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
    std::wstring m_source = L"about:blank";
    std::map<std::int64_t, UINT64> m_keyedNavigations;
    unsigned m_hangSerial = 0;
    int m_scriptId = 0;
    std::int64_t m_executeId = 0;
    std::map<std::int64_t, ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> m_pendingScripts;
    Subscribers<ICoreWebView2NavigationStartingEventHandler> m_navigationStarting;
    Subscribers<ICoreWebView2ContentLoadingEventHandler> m_contentLoading;
    Subscribers<ICoreWebView2NavigationCompletedEventHandler> m_navigationCompleted;
    Subscribers<ICoreWebView2PermissionRequestedEventHandler> m_permissionRequested;
    Subscribers<ICoreWebView2NewWindowRequestedEventHandler> m_newWindowRequested;
    Subscribers<ICoreWebView2WebMessageReceivedEventHandler> m_webMessageReceived;
    Subscribers<ICoreWebView2ProcessFailedEventHandler> m_processFailed;
    Subscribers<ICoreWebView2IsDocumentPlayingAudioChangedEventHandler> m_playingAudioChanged;
    bool m_playingAudio = false;
};

// The web view the driver's events go to: the last one created.
ComPtr<WebView>& currentWebView()
{
    static auto* webView = new ComPtr<WebView>();
    return *webView;
}

// Its second version holds the background colour.
class Controller final : public ComObject<ICoreWebView2Controller2>
{
    unsigned m_generation = browserGeneration();
    bool closed() const
    {
        return m_webView->closed();
    }

  public:
    // Starts with the colour of its creation options or of WEBVIEW2_DEFAULT_BACKGROUND_COLOR, white
    // otherwise: what shows until the first frame.
    Controller(HWND parent, COREWEBVIEW2_COLOR background) : m_parent(parent), m_background(background)
    {
        currentWebView() = m_webView;
        viewAttach(this, m_parent, m_bounds, m_visible != FALSE);
        if (!isWhite(background))
        {
            viewBackground(this, RGB(background.R, background.G, background.B));
            send(colourMessage(background));
        }
    }
    ~Controller() override
    {
        viewDetach(this);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == __uuidof(ICoreWebView2Controller))
        {
            *object = static_cast<ICoreWebView2Controller2*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override
    {
        return giveOut(visible, m_visible);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override
    {
        ZKM_REFUSE_IF_LOST()
        send({{"call", "put_IsVisible"}, {"value", visible != FALSE}});
        m_visible = visible;
        viewVisible(this, visible != FALSE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override
    {
        return giveOut(bounds, m_bounds);
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override
    {
        ZKM_REFUSE_IF_LOST()
        send({{"call", "put_Bounds"},
              {"left", bounds.left},
              {"top", bounds.top},
              {"right", bounds.right},
              {"bottom", bounds.bottom}});
        m_bounds = bounds;
        viewBounds(this, bounds);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override
    {
        return giveOut(zoom, m_zoom);
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override
    {
        ZKM_REFUSE_IF_LOST()
        send({{"call", "put_ZoomFactor"}, {"value", zoom}});
        m_zoom = zoom;
        return S_OK;
    }
    ZKM_UNRAISED_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override
    {
        put_Bounds(bounds);
        return put_ZoomFactor(zoom);
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override
    {
        ZKM_REFUSE_IF_LOST()
        send({{"call", "MoveFocus"}, {"reason", static_cast<int>(reason)}});
        viewFocus(this);
        return S_OK;
    }
    ZKM_UNRAISED_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
    ZKM_UNRAISED_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
    ZKM_UNRAISED_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
    ZKM_UNRAISED_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override
    {
        return giveOut(parent, m_parent);
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override
    {
        send({{"call", "put_ParentWindow"}});
        m_parent = parent;
        viewParent(this, parent);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override
    {
        ZKM_REFUSE_IF_LOST()
        send({{"call", "NotifyParentWindowPositionChanged"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override
    {
        ZKM_REFUSE_IF_LOST()
        send({{"call", "Close"}});
        viewDetach(this);
        m_webView->close();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) override
    {
        if (webView == nullptr)
            return E_POINTER;
        *webView = nullptr;
        ZKM_REFUSE_IF_LOST()
        return m_webView.CopyTo(webView);
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) override
    {
        return giveOut(colour, m_background);
    }
    // Shown wherever the page has painted nothing, until its first frame too, once the engine has taken
    // it: after ZKM_ENGINE_BACKGROUND_DELAY (100 ms by default; the old colour shows meanwhile), at once
    // with 0.
    // Only opaque and fully transparent colours are accepted.
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override
    {
        ZKM_REFUSE_IF_LOST()
        send({{"call", "put_DefaultBackgroundColor"},
              {"a", colour.A},
              {"r", colour.R},
              {"g", colour.G},
              {"b", colour.B}});
        if (colour.A != 0 && colour.A != 0xFF)
            return E_INVALIDARG;
        m_background = colour;
        unsigned serial = ++m_backgroundSerial;
        unsigned delay =
            delayOf(millisecondsKnob(L"ZKM_ENGINE_BACKGROUND_DELAY", kBackgroundDelay), L"background");
        auto show = [this, colour] {
            viewBackground(this, RGB(colour.R, colour.G, colour.B));
            send(colourMessage(colour));
        };
        if (delay == 0)
        {
            show();
            return S_OK;
        }
        ComPtr<Controller> self(this);
        postAfter(delay, [self, serial, show] {
            if (serial == self->m_backgroundSerial && !browserLost(self->m_generation))
                show();
        });
        return S_OK;
    }

  private:
    HWND m_parent;
    COREWEBVIEW2_COLOR m_background;
    unsigned m_backgroundSerial = 0;
    BOOL m_visible = TRUE;
    RECT m_bounds{};
    double m_zoom = 1.0;
    ComPtr<WebView> m_webView = makeComObject<WebView>();
};

// A controller's creation options. The third version (the background colour) is left out when
// ZKM_ENGINE_WITHOUT names "ControllerOptions3", as a runtime before it.
class ControllerOptions final : public ComObject<ICoreWebView2ControllerOptions3>
{
  public:
    explicit ControllerOptions(COREWEBVIEW2_COLOR background) : m_background(background)
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && (iid == __uuidof(ICoreWebView2ControllerOptions) ||
                                  iid == __uuidof(ICoreWebView2ControllerOptions2)))
        {
            *object = static_cast<ICoreWebView2ControllerOptions3*>(this);
            AddRef();
            return S_OK;
        }
        if (object != nullptr && iid == __uuidof(ICoreWebView2ControllerOptions3) &&
            listKnobHas(L"ZKM_ENGINE_WITHOUT", L"ControllerOptions3"))
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override
    {
        return giveOutCopy(value, m_profile);
    }
    HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override
    {
        m_profile = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override
    {
        return giveOut(value, m_inPrivate);
    }
    HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override
    {
        m_inPrivate = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* value) override
    {
        return giveOutCopy(value, m_locale);
    }
    HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR value) override
    {
        m_locale = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override
    {
        return giveOut(value, m_background);
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override
    {
        if (value.A != 0 && value.A != 0xFF)
            return E_INVALIDARG;
        m_background = value;
        return S_OK;
    }

  private:
    std::wstring m_profile;
    BOOL m_inPrivate = FALSE;
    std::wstring m_locale;
    COREWEBVIEW2_COLOR m_background;
};

// The environment as recent engines give it: its fifth version reports the browser's exit, its tenth
// makes controllers with creation options (left out when ZKM_ENGINE_WITHOUT names "Environment10", as
// a runtime before it).
class Environment final : public ComObject<ICoreWebView2Environment10>
{
    unsigned m_generation = browserGeneration();
    unsigned m_number = ++environmentsMade;
    static bool closed()
    {
        return false;
    }

  public:
    // `background`: WEBVIEW2_DEFAULT_BACKGROUND_COLOR as the environment was created, white without it.
    explicit Environment(COREWEBVIEW2_COLOR background) : m_background(background)
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr &&
            (iid == __uuidof(ICoreWebView2Environment) || iid == __uuidof(ICoreWebView2Environment2) ||
             iid == __uuidof(ICoreWebView2Environment3) || iid == __uuidof(ICoreWebView2Environment4) ||
             iid == __uuidof(ICoreWebView2Environment5)))
        {
            *object = static_cast<ICoreWebView2Environment10*>(this);
            AddRef();
            return S_OK;
        }
        if (object != nullptr && iid == __uuidof(ICoreWebView2Environment10) &&
            listKnobHas(L"ZKM_ENGINE_WITHOUT", L"Environment10"))
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override
    {
        ZKM_REFUSE_IF_LOST()
        send({{"call", "CreateCoreWebView2Controller"},
              {"parentIsWindow", IsWindow(parent) != FALSE},
              {"number", controllerRequests + 1}});
        return startController(parent, m_background, handler);
    }
#define ZKM_UNUSED_SLOT(slot)                                                                                \
    HRESULT STDMETHODCALLTYPE unusedSlot##slot() override                                                    \
    {                                                                                                        \
        return E_NOTIMPL;                                                                                    \
    }
    ZKM_WEBVIEW2_ENVIRONMENT_SLOTS_14_TO_19(ZKM_UNUSED_SLOT)
#undef ZKM_UNUSED_SLOT
    HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override
    {
        if (options == nullptr)
            return E_POINTER;
        *options = nullptr;
        ZKM_REFUSE_IF_LOST()
        *options = makeComObject<ControllerOptions>(m_background).Detach();
        return S_OK;
    }
    // Without options, as CreateCoreWebView2Controller. Relayed with what the options hold.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
        HWND parent, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override
    {
        ZKM_REFUSE_IF_LOST()
        COREWEBVIEW2_COLOR background = m_background;
        Json call{{"call", "CreateCoreWebView2ControllerWithOptions"},
                  {"parentIsWindow", IsWindow(parent) != FALSE}};
        if (options != nullptr)
        {
            LPWSTR profile = nullptr;
            if (SUCCEEDED(options->get_ProfileName(&profile)) && profile != nullptr)
                call["profileName"] = utf8(profile);
            CoTaskMemFree(profile);
            BOOL inPrivate = FALSE;
            options->get_IsInPrivateModeEnabled(&inPrivate);
            call["inPrivate"] = inPrivate != FALSE;
            ComPtr<ICoreWebView2ControllerOptions3> third;
            if (SUCCEEDED(options->QueryInterface(IID_PPV_ARGS(&third))) && third)
                third->get_DefaultBackgroundColor(&background);
        }
        call["background"] = {
            {"a", background.A}, {"r", background.R}, {"g", background.G}, {"b", background.B}};
        call["number"] = controllerRequests + 1;
        send(call);
        return startController(parent, background, handler);
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionControllerWithOptions(
        HWND, ICoreWebView2ControllerOptions*,
        ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                        ICoreWebView2WebResourceResponse** response) override
    {
        if (response != nullptr)
            *response = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override
    {
        return giveOutCopy(version, kStandInVersion);
    }
    ZKM_UNRAISED_EVENT(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)
    HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                       ICoreWebView2WebResourceRequest** request) override
    {
        if (request != nullptr)
            *request = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
        HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo** info) override
    {
        if (info != nullptr)
            *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown** provider) override
    {
        if (provider != nullptr)
            *provider = nullptr;
        return E_NOTIMPL;
    }
    // Still answered once the browser is lost: the report of its exit comes after. Relayed with the
    // environment's number (from 1, in the order they were made) and its browser's.
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                       EventRegistrationToken* token) override
    {
        send({{"call", "add_BrowserProcessExited"}, {"environment", m_number}, {"browser", m_generation}});
        return m_browserExited.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override
    {
        bool removed = m_browserExited.erase(token);
        send({{"call", "remove_BrowserProcessExited"}, {"environment", m_number}, {"removed", removed}});
        return S_OK;
    }
    unsigned browser() const
    {
        return m_generation;
    }
    void browserExited(const Json& message)
    {
        auto arguments = browserExitedArguments(message);
        m_browserExited.raise(static_cast<ICoreWebView2Environment*>(this), arguments.Get());
    }

  private:
    HRESULT startController(HWND parent, COREWEBVIEW2_COLOR background,
                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
    {
        if (handler == nullptr)
            return E_INVALIDARG;
        createController(parent, handler, failureFor(L"ZKM_ENGINE_CONTROLLER", ++controllerRequests),
                         [parent, background]() -> ComPtr<ICoreWebView2Controller> {
                             return makeComObject<Controller>(parent, background);
                         });
        return S_OK;
    }

    COREWEBVIEW2_COLOR m_background;
    Subscribers<ICoreWebView2BrowserProcessExitedEventHandler> m_browserExited;
};

// WEBVIEW2_DEFAULT_BACKGROUND_COLOR, read as the environment is created: hexadecimal AARRGGBB (an "0x"
// before it is taken too); white when unset, unreadable or neither opaque nor fully transparent.
COREWEBVIEW2_COLOR environmentBackground()
{
    COREWEBVIEW2_COLOR white{0xFF, 0xFF, 0xFF, 0xFF};
    std::optional<std::wstring> text = knob(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR");
    if (!text || text->empty())
        return white;
    wchar_t* end = nullptr;
    unsigned long value = std::wcstoul(text->c_str(), &end, 16);
    if (end == nullptr || *end != L'\0')
        return white;
    COREWEBVIEW2_COLOR colour{static_cast<BYTE>(value >> 24), static_cast<BYTE>(value >> 16),
                              static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)};
    return colour.A == 0 || colour.A == 0xFF ? colour : white;
}

// Every environment made, in order: a browser's exit is reported to each of its own for as long as a
// handler stays subscribed, whether the program still holds the object or not.
std::vector<ComPtr<Environment>>& environments()
{
    static auto* made = new std::vector<ComPtr<Environment>>();
    return *made;
}

#undef ZKM_UNRAISED_EVENT
#undef ZKM_RAISED_EVENT
#undef ZKM_REFUSE_IF_LOST

// As Microsoft's loader does when the first completion fails: the caller's pointers read again, once the
// call has long returned. Blocks of the folder text's size are taken and scribbled over first, so that
// memory the caller has already freed does not still read as the text by chance.
void askAgain(PCWSTR browserFolder, PCWSTR userDataFolder, std::size_t length)
{
    std::vector<std::unique_ptr<wchar_t[]>> scribbles;
    for (int i = 0; i < 64 && userDataFolder != nullptr; ++i)
    {
        scribbles.push_back(std::make_unique<wchar_t[]>(length + 1));
        std::wmemset(scribbles.back().get(), L'#', length + 1);
    }
    send({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
          {"again", true},
          {"browserExecutableFolder", browserFolder == nullptr ? Json() : Json(utf8(browserFolder))},
          {"userDataFolder",
           userDataFolder == nullptr ? Json() : Json(utf8(std::wstring(userDataFolder, length).c_str()))}});
}

} // namespace

HRESULT createEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    start();
    unsigned number = ++environmentRequests;
    send({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
          {"browserExecutableFolder", browserFolder == nullptr ? Json() : Json(utf8(browserFolder))},
          {"userDataFolder", userDataFolder == nullptr ? Json() : Json(utf8(userDataFolder))},
          {"number", number}});
    if (std::optional<HRESULT> result = failureFor(L"ZKM_ENGINE_CREATE", number))
        return *result;
    if (handler == nullptr)
        return E_INVALIDARG;
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> keep(handler);
    bool again = knob(L"ZKM_ENGINE_RETRY").has_value();
    std::size_t length = userDataFolder != nullptr ? std::wcslen(userDataFolder) : 0;
    std::optional<HRESULT> failure = failureFor(L"ZKM_ENGINE_ENVIRONMENT", number);
    COREWEBVIEW2_COLOR background = environmentBackground();
    auto complete = [keep, again, browserFolder, userDataFolder, length, failure, background] {
        if (again)
            askAgain(browserFolder, userDataFolder, length);
        if (failure && FAILED(*failure))
        {
            keep->Invoke(*failure, nullptr);
            return;
        }
        auto environment = makeComObject<Environment>(background);
        environments().push_back(environment);
        keep->Invoke(S_OK, environment.Get());
    };
    if (completesInline(L"environment"))
        complete();
    else
        postAfter(varied(millisecondsKnob(L"ZKM_ENGINE_DELAY"), L"environment"), std::move(complete));
    return S_OK;
}

namespace
{

void deliver(const Json& message);

// Events whose order against the others is not promised, held back for a while: ZKM_ENGINE_LATE names
// their kinds ("documentPlayingAudio:200,browserProcessExited"; 100 ms without a number), and the
// shuffle holds the audio flag, exit reports, script results and web messages back by its draws (a web
// message may come after the navigation events that follow its posting, even after the next document's
// ContentLoading). Each kind keeps its own order: an event comes that much later than it arrived, or
// right after the one before it of its kind. One timer per kind at a time, however many are held (a page
// may post thousands of messages). UI thread only.
struct Held
{
    ULONGLONG due = 0;
    Json message;
};

struct HeldKind
{
    std::deque<Held> queue;
    unsigned timer = 0; // the pending timer's number, 0 without one
};

std::map<std::string, HeldKind>& held()
{
    static auto* kinds = new std::map<std::string, HeldKind>();
    return *kinds;
}

void releaseHeld(const std::string& kind, unsigned timer);

// A timer for the oldest event of that kind, unless one is pending.
void scheduleHeld(const std::string& kind)
{
    static unsigned timers = 0;
    HeldKind& waiting = held()[kind];
    if (waiting.timer != 0 || waiting.queue.empty())
        return;
    unsigned timer = ++timers;
    waiting.timer = timer;
    ULONGLONG now = GetTickCount64();
    ULONGLONG due = waiting.queue.front().due;
    auto release = [kind, timer] { releaseHeld(kind, timer); };
    if (due <= now)
        post(std::move(release));
    else
        postAfter(static_cast<unsigned>(due - now), std::move(release));
}

// The oldest event of that kind once it is due, one per turn of the message loop, as the engine raises
// its events.
void releaseHeld(const std::string& kind, unsigned timer)
{
    HeldKind& waiting = held()[kind];
    if (waiting.timer != timer)
        return;
    waiting.timer = 0;
    if (!waiting.queue.empty() && waiting.queue.front().due <= GetTickCount64())
    {
        Json oldest = std::move(waiting.queue.front().message);
        waiting.queue.pop_front();
        deliver(oldest);
    }
    scheduleHeld(kind);
}

unsigned lateBy(const std::string& kind)
{
    unsigned fixed = 0;
    std::optional<std::wstring> text = knob(L"ZKM_ENGINE_LATE");
    std::wstring wanted = wide(kind);
    std::wstring_view rest = text ? std::wstring_view(*text) : std::wstring_view();
    while (!rest.empty())
    {
        std::wstring_view item = rest.substr(0, rest.find(L','));
        std::size_t colon = item.find(L':');
        if (item.substr(0, colon) == wanted)
            fixed = colon == std::wstring_view::npos
                        ? 100u
                        : static_cast<unsigned>(
                              std::wcstoul(std::wstring(item.substr(colon + 1)).c_str(), nullptr, 10));
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    }
    bool shuffled = kind == "documentPlayingAudio" || kind == "browserProcessExited" ||
                    kind == "scriptResult" || kind == "webMessage";
    return shuffled ? varied(fixed, L"event") : fixed;
}

// Every event held back, delivered now: before a permission request, the driver's way of knowing that
// the program has handled everything sent so far, and when the driver goes.
void deliverHeld()
{
    auto kinds = std::exchange(held(), {});
    for (auto& [kind, waiting] : kinds)
    {
        for (const Held& each : waiting.queue)
            deliver(each.message);
    }
}

} // namespace

void onDriverMessage(const Json& message)
{
    std::string event = message.value("event", std::string());
    if (event == "permission" || event == "driverGone")
        deliverHeld();
    unsigned late = lateBy(event);
    HeldKind& waiting = held()[event];
    if (late == 0 && waiting.queue.empty())
        return deliver(message);
    // Never before those of its kind held already.
    ULONGLONG due = GetTickCount64() + late;
    if (!waiting.queue.empty())
        due = std::max(due, waiting.queue.back().due);
    waiting.queue.push_back({due, message});
    scheduleHeld(event);
}

namespace
{

void deliver(const Json& message)
{
    ComPtr<WebView> webView = currentWebView();
    std::string event = message.value("event", std::string());
    // Events raised back to back, before the program's message loop takes anything else, in the order
    // the driver gives them: none is held back.
    if (event == "batch" && message.contains("events") && message["events"].is_array())
    {
        for (const Json& each : message["events"])
            deliver(each);
        return;
    }
    if (event == "scriptDelay")
    {
        driverScriptDelay() = message.value("milliseconds", 0u);
        return;
    }
    if (event == "browserProcessExited")
    {
        unsigned browser = message.contains("browser") ? message.value("browser", 0u) : lastLostBrowser();
        // A copy: a handler may start another environment.
        for (ComPtr<Environment> environment : std::vector(environments()))
        {
            if (environment->browser() == browser)
                environment->browserExited(message);
        }
        return;
    }
    if (event == "controllerDelay")
    {
        setControllerDelay(message.value("milliseconds", 0u));
        return;
    }
    if (event == "processFailed" && message.value("kind", -1) == 0)
        loseBrowser();
    if (event == "driverGone")
    {
        if (webView)
            webView->driverGone();
        return;
    }
    if (event == "frame")
    {
        viewFrame(message);
        return;
    }
    if (!webView || webView->closed())
        return;
    if (event == "webMessage")
        webView->webMessage(message);
    else if (event == "permission")
        webView->permission(message);
    else if (event == "navigationStarting")
        webView->navigationStarting(message);
    else if (event == "contentLoading")
        webView->contentLoading(message);
    else if (event == "sourceChanged")
        webView->sourceChanged(message);
    else if (event == "newWindow")
        webView->newWindow(message);
    else if (event == "navigationCompleted")
        webView->navigationCompleted(message);
    else if (event == "scriptResult")
        webView->scriptResult(message);
    else if (event == "processFailed")
        webView->processFailed(message);
    else if (event == "hang")
        webView->hang(message);
    else if (event == "documentPlayingAudio")
        webView->playingAudio(message);
}

} // namespace

} // namespace zkm::engine
