// The engine host: starting an engine through the loader, its subscriptions and settings, the calls that
// load pages into it, and what the frame forwards (size, move, focus, looks).
#include <windows.h>

#include <utility>

#include "engine/engine_host_win.hpp"
#include "page/page_scripts.hpp"
#include "platform/diagnostic.hpp"
#include "platform/text_format.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

namespace zkm
{
namespace
{

using Microsoft::WRL::ComPtr;

std::string hresultText(HRESULT hr)
{
    return hex8(static_cast<std::uint32_t>(hr));
}

} // namespace

EngineHost::EngineHost(EngineSettings settings, EngineFrame& frame, std::shared_ptr<CallbackGuard> guard)
    : m_settings(std::move(settings)), m_frame(frame), m_guard(std::move(guard)),
      m_bridge([this](const std::string& name) -> std::optional<HostFunction> {
          // Held for the lookup only: the function runs outside the lock.
          std::lock_guard lock(m_pageFunctionsMutex);
          auto found = m_pageFunctions.find(name);
          if (found == m_pageFunctions.end())
              return std::nullopt;
          return found->second;
      }),
      m_pageLines(m_pageLineClock, writeDiagnostic,
                  [this](std::chrono::milliseconds delay, std::function<void()> action) {
                      m_frame.postAfter(delay, std::move(action));
                  }),
      m_media(m_settings.pageOrigin, m_pageLines, [this](const MediaFacts& media) { mediaChanged(media); })
{
}

EngineHost::~EngineHost() = default;

bool EngineHost::start(const webview2::Loader& loader)
{
    m_loader = &loader;
    carryOut(m_life.open());
    return m_life.state() != EngineState::Failed;
}

void EngineHost::configureFirstEngine()
{
    // The message transport comes before every other document script: the bridge posts through it.
    addDocumentScript(messageTransportScript());
    // The Media Session notes, for the taskbar's media buttons: they post through the engine's own.
    addDocumentScript(mediaSessionScript(m_settings.pageOrigin));
    fitToWindow();
    applySettings();
}

// A new engine starts on the window's background: the engine reads the variable as its environment is
// created, so that not even its first frame is white in dark mode. Once set, the variable follows the
// theme; a variable the program never set is left alone.
void EngineHost::giveBackgroundAtCreation()
{
    constexpr wchar_t kVariable[] = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";
    std::optional<Colour> background = m_frame.newEngineLooks().background;
    if (!background)
    {
        if (std::exchange(m_backgroundVariableSet, false))
            SetEnvironmentVariableW(kVariable, nullptr);
        return;
    }
    // AARRGGBB, opaque.
    std::string value = hex8(0xFF000000u | (std::uint32_t{background->red} << 16) |
                             (std::uint32_t{background->green} << 8) | background->blue);
    std::wstring wide(value.begin(), value.end());
    m_backgroundVariableSet = SetEnvironmentVariableW(kVariable, wide.c_str()) != FALSE;
}

EngineHost::EngineStart EngineHost::startEngine(EngineId engine)
{
    giveBackgroundAtCreation();
    std::wstring dataFolder = win32::toWide(m_settings.dataFolder).value_or(L"");
    auto handler = lifetimeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, engine](HRESULT result, ICoreWebView2Environment* environment) {
            onEnvironment(engine, result, environment);
        });
    Result<HRESULT> requested = m_loader->createEnvironment(std::move(dataFolder), std::move(handler));
    if (!requested)
    {
        writeDiagnostic("Error calling Webview2Loader: " + requested.error().message);
        return EngineStart::Refused;
    }
    if (*requested != S_OK)
    {
        writeDiagnostic("Result: " + hresultText(*requested));
        return EngineStart::Refused;
    }
    return EngineStart::Requested;
}

void EngineHost::onEnvironment(EngineId engine, HRESULT result, ICoreWebView2Environment* environment)
{
    // An engine that reports success without an environment has failed all the same.
    if (SUCCEEDED(result) && environment == nullptr)
        result = E_POINTER;
    if (FAILED(result))
        return enter(
            {EngineEventKind::EnvironmentFailed, engine, 0, false, static_cast<std::int32_t>(result)},
            "Creating environment failed with " + hresultText(result));
    // Older engines do not report their browser's exit: a new engine then starts at once.
    ComPtr<ICoreWebView2Environment5> reporting;
    bool reportsExit = SUCCEEDED(environment->QueryInterface(IID_PPV_ARGS(&reporting))) && reporting;
    Arrival arrival;
    arrival.environment = environment;
    enter({EngineEventKind::EnvironmentCreated, engine, 0, reportsExit}, {}, std::move(arrival));
}

void EngineHost::createController(EngineId engine)
{
    auto handler = lifetimeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this, engine](HRESULT created, ICoreWebView2Controller* controller) {
            onController(engine, created, controller);
        });
    HRESULT requested = requestController(handler.Get());
    if (FAILED(requested))
        enter({EngineEventKind::ControllerFailed, engine, 0, false, static_cast<std::int32_t>(requested)},
              "Creating controller failed with " + hresultText(requested));
}

// Where the runtime takes creation options, the controller is created on the window's background: it
// shows no other colour first.
HRESULT EngineHost::requestController(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
{
    std::optional<Colour> background = m_frame.newEngineLooks().background;
    ComPtr<ICoreWebView2Environment10> withOptions;
    ComPtr<ICoreWebView2ControllerOptions> options;
    ComPtr<ICoreWebView2ControllerOptions3> colour;
    if (background && SUCCEEDED(m_environment.As(&withOptions)) && withOptions &&
        SUCCEEDED(withOptions->CreateCoreWebView2ControllerOptions(options.GetAddressOf())) && options &&
        SUCCEEDED(options.As(&colour)) && colour &&
        SUCCEEDED(colour->put_DefaultBackgroundColor(
            COREWEBVIEW2_COLOR{0xFF, background->red, background->green, background->blue})))
        return withOptions->CreateCoreWebView2ControllerWithOptions(m_frame.window(), options.Get(), handler);
    return m_environment->CreateCoreWebView2Controller(m_frame.window(), handler);
}

void EngineHost::onController(EngineId engine, HRESULT result, ICoreWebView2Controller* controller)
{
    if (SUCCEEDED(result) && controller == nullptr)
        result = E_POINTER;
    Arrival arrival;
    if (SUCCEEDED(result))
    {
        result = controller->get_CoreWebView2(arrival.webView.GetAddressOf());
        if (SUCCEEDED(result) && !arrival.webView)
            result = E_POINTER;
    }
    // Closing the window while the controller is created completes it with E_ABORT, inside the window's
    // destruction: the engine's life takes that for the close it is.
    if (FAILED(result))
        return enter({EngineEventKind::ControllerFailed, engine, 0, false, static_cast<std::int32_t>(result)},
                     "Creating controller failed with " + hresultText(result));
    arrival.controller = controller;
    enter({EngineEventKind::ControllerCreated, engine}, {}, std::move(arrival));
}

void EngineHost::subscribe()
{
    EventRegistrationToken token{};
    m_webView->add_WebMessageReceived(
        engineHandler<ICoreWebView2WebMessageReceivedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                // A document that cannot be named may not call anything.
                win32::UniqueCoTaskMemString source;
                bool named = args != nullptr && SUCCEEDED(args->get_Source(source.put())) && source;
                if (!acceptsMessagesFrom(named ? source.get() : nullptr))
                    return;
                // A message that is not a string, or that cannot be read, has no text.
                win32::UniqueCoTaskMemString text;
                if (FAILED(args->TryGetWebMessageAsString(text.put())) || !text)
                {
                    // The media script's reports are the program's only messages that are not strings.
                    win32::UniqueCoTaskMemString shown;
                    if (FAILED(m_webView->get_Source(shown.put())))
                        shown.reset();
                    if (m_media.takeReport(named ? source.get() : nullptr, shown.get(), args))
                        return;
                    return onWebMessage(nullptr);
                }
                onWebMessage(text.get());
            })
            .Get(),
        &token);
    // A new top-level document numbers its page calls from 1 again: settles of the calls made before
    // must not reach it. The engine raises ContentLoading when the new document commits, before its
    // scripts run. A navigation that only starts (a download, a 204 answer, one superseded before it
    // commits) leaves the document and its calls in place, and same-document navigations (fragments,
    // history entries added by script) raise nothing.
    m_webView->add_ContentLoading(engineHandler<ICoreWebView2ContentLoadingEventHandler>(
                                      [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                                          m_bridge.newDocument();
                                          m_media.documentGone();
                                          UINT64 id = 0;
                                          if (args != nullptr)
                                              args->get_NavigationId(&id);
                                          m_navigation.committed(id);
                                      })
                                      .Get(),
                                  &token);
    // Which navigation is the program's own: the one its load started, known by its number.
    m_webView->add_NavigationStarting(
        engineHandler<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                UINT64 id = 0;
                BOOL redirected = FALSE;
                win32::UniqueCoTaskMemString uri;
                if (args == nullptr || FAILED(args->get_NavigationId(&id)) ||
                    FAILED(args->get_Uri(uri.put())) || !uri)
                    return;
                args->get_IsRedirected(&redirected);
                // The beginning decides: "data:" for a string's document, else the program's address.
                constexpr std::size_t kDeciding = 4096;
                std::string head =
                    win32::fromWide(std::wstring_view(uri.get(), wcsnlen(uri.get(), kDeciding)));
                m_navigation.starting(id, head, redirected != FALSE);
            })
            .Get(),
        &token);
    // The engine's processes may fail at any time: engine_host_life_win.cpp.
    m_webView->add_ProcessFailed(
        engineHandler<ICoreWebView2ProcessFailedEventHandler>([this, engine = m_life.engine()](
                                                                  ICoreWebView2*,
                                                                  ICoreWebView2ProcessFailedEventArgs* args) {
            onProcessFailed(engine, args);
        }).Get(),
        &token);
    m_webView->add_PermissionRequested(
        engineHandler<ICoreWebView2PermissionRequestedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                onPermissionRequested(args);
            })
            .Get(),
        &token);
    // The engine never opens a window of its own (no address bar, the program's profile: another site
    // would look like part of the program): the request's address goes to the browser instead.
    m_webView->add_NewWindowRequested(
        engineHandler<ICoreWebView2NewWindowRequestedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                onNewWindowRequested(args);
            })
            .Get(),
        &token);
    // No resource filter is ever added and every key keeps the engine's own handling: these
    // subscriptions only receive.
    m_webView->add_WebResourceRequested(
        engineHandler<ICoreWebView2WebResourceRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) {})
            .Get(),
        &token);
    m_webView->add_NavigationCompleted(
        engineHandler<ICoreWebView2NavigationCompletedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                UINT64 id = 0;
                if (args != nullptr && SUCCEEDED(args->get_NavigationId(&id)))
                    m_navigation.completed(id);
            })
            .Get(),
        &token);
    m_controller->add_AcceleratorKeyPressed(
        engineHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) {})
            .Get(),
        &token);
    // Whether the document plays audio, where the engine tells: the taskbar's play and pause button.
    ComPtr<ICoreWebView2_8> audio;
    if (SUCCEEDED(m_webView.As(&audio)) && audio)
        audio->add_IsDocumentPlayingAudioChanged(
            engineHandler<ICoreWebView2IsDocumentPlayingAudioChangedEventHandler>(
                [this](ICoreWebView2* sender, IUnknown*) { m_media.audioChanged(sender); })
                .Get(),
            &token);
    m_media.audioChanged(m_webView.Get());
}

void EngineHost::onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args)
{
    // Answered at once, without a deferral.
    COREWEBVIEW2_PERMISSION_KIND kind{};
    if (args == nullptr || FAILED(args->get_PermissionKind(&kind)))
        return;
    args->put_State(static_cast<COREWEBVIEW2_PERMISSION_STATE>(m_permissions.stateFor(kind)));
}

void EngineHost::onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args)
{
    if (args == nullptr)
        return;
    // Handled without a new window: the engine opens nothing, and window.open gives the page null.
    args->put_Handled(TRUE);
    win32::UniqueCoTaskMemString uri;
    if (FAILED(args->get_Uri(uri.put())) || !uri || !m_newWindows)
        return;
    // Only a user's action may open the browser: a page's timer could otherwise open a tab a second for
    // as long as it runs (the engine's pop-up blocker is off under WebView2).
    BOOL userInitiated = FALSE;
    if (FAILED(args->get_IsUserInitiated(&userInitiated)) || !userInitiated)
    {
        m_pageLines.write(PageLine::RefusedNewWindow, refusedNewWindowLine(win32::fromWide(uri.get())));
        return;
    }
    // Whatever the gate refuses (not https, too many at once) is dropped: the page learns nothing.
    (void)m_newWindows(win32::fromWide(uri.get()));
}

void EngineHost::applySettings()
{
    auto fail = [this](std::string line) {
        enter({EngineEventKind::ConfigureFailed, m_life.engine()}, line);
    };
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT hr = m_webView->get_Settings(settings.GetAddressOf());
    if (SUCCEEDED(hr) && !settings)
        hr = E_POINTER;
    if (FAILED(hr))
        return fail("Getting the engine settings failed with " + hresultText(hr));
    // Context menus first, then the developer tools; both follow developer mode.
    BOOL developerMode = m_settings.developerMode ? TRUE : FALSE;
    hr = settings->put_AreDefaultContextMenusEnabled(developerMode);
    if (FAILED(hr))
        return fail("Setting AreDefaultContextMenusEnabled failed with " + hresultText(hr));
    hr = settings->put_AreDevToolsEnabled(developerMode);
    if (FAILED(hr))
        return fail("Setting AreDevToolsEnabled failed with " + hresultText(hr));
}

void EngineHost::navigate(std::string_view url)
{
    if (std::optional<std::wstring> wide = win32::toWide(url))
        load(Page{false, std::move(*wide)});
}

void EngineHost::navigateToString(std::string_view html)
{
    if (std::optional<std::wstring> wide = win32::toWide(html))
        load(Page{true, std::move(*wide)});
}

void EngineHost::load(const Page& page)
{
    // Kept, so that a new renderer or a new engine can show it again; while the engine starts again it
    // waits for the new one.
    if (!m_page || &page != &*m_page)
        m_page = page;
    enter({EngineEventKind::LoadAsked});
}

void EngineHost::showPage()
{
    if (!m_page || !m_life.ready() || !m_webView)
        return;
    // A document created before the engine confirmed every document script would lack some of them (the
    // transport, the bridge, link interception, the media notes): the page waits for the last one.
    if (m_scriptsUnconfirmed > 0)
    {
        m_pageWaits = true;
        return;
    }
    if (m_page->html)
        m_navigation.loading(ProgramNavigation::Load::String);
    else
        m_navigation.loading(ProgramNavigation::Load::Address, win32::fromWide(m_page->content));
    HRESULT hr = m_page->html ? m_webView->NavigateToString(m_page->content.c_str())
                              : m_webView->Navigate(m_page->content.c_str());
    // Refused at once: no navigation of the program's follows, and the next one is not taken for it.
    if (FAILED(hr))
        m_navigation.refused();
}

void EngineHost::addDocumentScript(std::string_view script)
{
    std::optional<std::wstring> wide = win32::toWide(script);
    if (!wide)
        return;
    m_documentScripts.push_back(*wide);
    if (m_life.ready() && m_webView)
        addScriptToEngine(m_documentScripts.back());
}

// The engine adds a document script asynchronously: it applies to the documents created once the engine
// has confirmed it, which may happen inside the call.
void EngineHost::addScriptToEngine(const std::wstring& script)
{
    ++m_scriptsUnconfirmed;
    HRESULT added = m_webView->AddScriptToExecuteOnDocumentCreated(
        script.c_str(),
        engineHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([this](HRESULT result,
                                                                                               LPCWSTR) {
            scriptConfirmed(result);
        }).Get());
    // Refused at once: no confirmation follows.
    if (FAILED(added))
        scriptConfirmed(added);
}

void EngineHost::scriptConfirmed(HRESULT result)
{
    if (m_scriptsUnconfirmed > 0)
        --m_scriptsUnconfirmed;
    // An engine without the program's scripts cannot show the player: it failed to start.
    if (FAILED(result))
        return enter({EngineEventKind::ConfigureFailed, m_life.engine()},
                     "Adding a document script failed with " + hresultText(result));
    if (m_scriptsUnconfirmed == 0 && std::exchange(m_pageWaits, false))
        showPage();
}

void EngineHost::fitToWindow()
{
    if (!m_life.ready() || !m_controller)
        return;
    RECT client{};
    GetClientRect(m_frame.window(), &client);
    m_controller->put_Bounds(client);
}

void EngineHost::windowMoved()
{
    if (m_life.ready() && m_controller)
        m_controller->NotifyParentWindowPositionChanged();
}

void EngineHost::focus()
{
    if (m_life.ready() && m_controller)
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    else
        m_focusPending = true;
}

// Hidden, the engine stops drawing and lowers its priority; an audible page keeps playing. The engine is
// never suspended (TrySuspend): that would stop the player's timers.
void EngineHost::show(const EngineShowing& showing)
{
    m_showing = showing;
    // While no engine is ready the window's state is kept: the next engine starts with it.
    if (!m_life.ready() || !m_controller)
        return;
    m_controller->put_IsVisible(showing.visible ? TRUE : FALSE);
    setMemoryLevel(memoryLevel(showing, mediaPlays(m_media.facts())));
}

void EngineHost::sendMediaCommand(MediaAction action)
{
    if (m_life.ready() && m_webView)
        PageMedia::sendCommand(*m_webView.Get(), action);
}

void EngineHost::mediaChanged(const MediaFacts& media)
{
    m_frame.mediaChanged(media);
    followPlaying();
}

// The page starts or stops playing while the window is minimised: the memory level follows.
void EngineHost::followPlaying()
{
    if (!m_showing || !m_appliedMemory || !m_life.ready() || !m_controller)
        return;
    MemoryLevel level = memoryLevel(*m_showing, mediaPlays(m_media.facts()));
    if (level != *m_appliedMemory)
        setMemoryLevel(level);
}

void EngineHost::setMemoryLevel(MemoryLevel level)
{
    // An engine without the memory target only hides.
    ComPtr<ICoreWebView2_19> memory;
    if (!m_webView || FAILED(m_webView.As(&memory)) || !memory)
        return;
    memory->put_MemoryUsageTargetLevel(level == MemoryLevel::Low
                                           ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW
                                           : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
    m_appliedMemory = level;
}

void EngineHost::setBackground(const Colour& background)
{
    if (!m_life.ready() || !m_controller)
        return;
    // An engine without it shows white until the page paints.
    ComPtr<ICoreWebView2Controller2> controller;
    if (FAILED(m_controller.As(&controller)) || !controller)
        return;
    controller->put_DefaultBackgroundColor(
        COREWEBVIEW2_COLOR{0xFF, background.red, background.green, background.blue});
}

} // namespace zkm
