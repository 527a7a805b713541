// The main window's engine: starting it through the loader, waiting for it while the window stays
// responsive, its subscriptions and settings, and the calls that load pages into it.
#include <windows.h>

#include <stdexcept>
#include <utility>

#include "page/page_boundary.hpp"
#include "page/page_scripts.hpp"
#include "platform/text_format.hpp"
#include "platform/webview2/handler.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "window/diagnostic.hpp"
#include "window/main_window_win.hpp"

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

template <class Interface, class Function>
Microsoft::WRL::ComPtr<Interface> MainWindowWin::lifetimeHandler(Function function)
{
    return webview2::makeHandler<Interface>(
        m_guard, [alive = std::weak_ptr<int>(m_lifetime), function = std::move(function)](auto... arguments) {
            if (!alive.expired())
                function(arguments...);
        });
}

template <class Interface, class Function>
Microsoft::WRL::ComPtr<Interface> MainWindowWin::engineHandler(Function function)
{
    // A lost engine may still deliver what it had under way: it must not reach the new one's state.
    return lifetimeHandler<Interface>(
        [this, engine = m_life.engine(), function = std::move(function)](auto... arguments) {
            if (engine == m_life.engine() && m_life.ready())
                function(arguments...);
        });
}

std::unique_ptr<MainWindow> openMainWindow(const WindowSettings& settings, const webview2::Loader& loader,
                                           const std::function<void()>& engineRequested)
{
    auto window = std::make_unique<MainWindowWin>(settings);
    window->m_loader = &loader;
    window->create();
    window->carryOut(window->m_life.open());
    // The loader would not even ask: the line is written, and the program tells the listener.
    if (window->m_life.state() == EngineState::Failed)
        return nullptr;
    if (engineRequested)
        engineRequested();
    window->waitForEngine();
    // The message transport comes before every other document script: the bridge posts through it.
    window->addDocumentScript(messageTransportScript());
    // The Media Session notes, for the taskbar's media buttons: they post through the engine's own.
    window->addDocumentScript(mediaSessionScript(settings.pageOrigin));
    window->fitEngineToClientArea();
    window->applySettings();
    return window;
}

MainWindowWin::EngineStart MainWindowWin::startEngine(const webview2::Loader& loader, EngineId engine)
{
    std::wstring dataFolder = win32::toWide(m_settings.engineDataFolder).value_or(L"");
    auto handler = lifetimeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, engine](HRESULT result, ICoreWebView2Environment* environment) {
            onEnvironment(engine, result, environment);
        });
    Result<HRESULT> requested = loader.createEnvironment(std::move(dataFolder), std::move(handler));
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

void MainWindowWin::waitForEngine()
{
    // The window stays responsive meanwhile: it can be moved, resized and closed.
    MSG message{};
    while (!m_life.ready())
    {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1)
        {
            // A failure inside a callback ended the wait: that failure is the one to report.
            m_guard->rethrowIfFailed();
            throw std::runtime_error("the main window was closed before the engine was ready");
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void MainWindowWin::onEnvironment(EngineId engine, HRESULT result, ICoreWebView2Environment* environment)
{
    // An engine that reports success without an environment has failed all the same.
    if (SUCCEEDED(result) && environment == nullptr)
        result = E_POINTER;
    if (FAILED(result))
        return decide({EngineEventKind::EnvironmentFailed, engine},
                      "Creating environment failed with " + hresultText(result));
    // Older engines do not report their browser's exit: a new engine then starts at once.
    ComPtr<ICoreWebView2Environment5> reporting;
    bool reportsExit = SUCCEEDED(environment->QueryInterface(IID_PPV_ARGS(&reporting))) && reporting;
    EngineDecision decision = m_life.handle({EngineEventKind::EnvironmentCreated, engine, 0, reportsExit});
    if (!decision.has(CreateController))
        return; // an engine no longer wanted: dropped
    m_environment = environment;
    carryOut(decision);
}

void MainWindowWin::createController(EngineId engine)
{
    auto handler = lifetimeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this, engine](HRESULT created, ICoreWebView2Controller* controller) {
            onController(engine, created, controller);
        });
    HRESULT requested = m_environment->CreateCoreWebView2Controller(m_window, handler.Get());
    if (FAILED(requested))
        decide({EngineEventKind::ControllerFailed, engine},
               "Creating controller failed with " + hresultText(requested));
}

void MainWindowWin::onController(EngineId engine, HRESULT result, ICoreWebView2Controller* controller)
{
    if (SUCCEEDED(result) && controller == nullptr)
        result = E_POINTER;
    ComPtr<ICoreWebView2> webView;
    if (SUCCEEDED(result))
    {
        result = controller->get_CoreWebView2(webView.GetAddressOf());
        if (SUCCEEDED(result) && !webView)
            result = E_POINTER;
    }
    // Closing the window while the controller is created completes it with E_ABORT, inside the window's
    // destruction: the engine's life takes that for the close it is.
    if (FAILED(result))
        return decide({EngineEventKind::ControllerFailed, engine},
                      "Creating controller failed with " + hresultText(result));
    EngineDecision decision = m_life.handle({EngineEventKind::ControllerCreated, engine});
    if (decision.state != EngineState::Ready || m_life.engine() != engine)
    {
        // Completed for an engine no longer wanted, or after the close.
        controller->Close();
        return;
    }
    m_controller = controller;
    m_webView = webView;
    // Before anything is loaded into it: nothing white shows before the page paints.
    lookAfterNewEngine();
    subscribe();
    if (m_focusPending && !decision.has(Configure))
    {
        m_focusPending = false;
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    carryOut(decision);
}

void MainWindowWin::subscribe()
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
                    if (takeMediaReport(named ? source.get() : nullptr, args))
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
                                          mediaDocumentGone();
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
    // The engine's processes may fail at any time: main_window_recovery_win.cpp.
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
                [this](ICoreWebView2* sender, IUnknown*) { documentAudioChanged(sender); })
                .Get(),
            &token);
    documentAudioChanged(m_webView.Get());
}

void MainWindowWin::watchBrowserExit(EngineId engine)
{
    ExitWatch watch;
    if (FAILED(m_environment.As(&watch.environment)) || !watch.environment)
        return;
    // Every environment of a browser hears of its exit, for as long as the handler is registered: the
    // handler names its engine, and the registration goes once that engine is dealt with.
    HRESULT added = watch.environment->add_BrowserProcessExited(
        lifetimeHandler<ICoreWebView2BrowserProcessExitedEventHandler>(
            [this, engine](ICoreWebView2Environment* sender,
                           ICoreWebView2BrowserProcessExitedEventArgs* args) {
                onBrowserExited(engine, sender, args);
            })
            .Get(),
        &watch.token);
    if (SUCCEEDED(added))
        m_exitWatches[engine] = std::move(watch);
}

void MainWindowWin::forgetBrowserExit(EngineId engine)
{
    auto found = m_exitWatches.find(engine);
    if (found == m_exitWatches.end())
        return;
    ExitWatch watch = std::move(found->second);
    m_exitWatches.erase(found);
    watch.environment->remove_BrowserProcessExited(watch.token);
}

void MainWindowWin::onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args)
{
    // Answered at once, without a deferral.
    COREWEBVIEW2_PERMISSION_KIND kind{};
    if (args == nullptr || FAILED(args->get_PermissionKind(&kind)))
        return;
    args->put_State(static_cast<COREWEBVIEW2_PERMISSION_STATE>(m_permissions.stateFor(kind)));
}

void MainWindowWin::onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args)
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

void MainWindowWin::applySettings()
{
    auto fail = [this](std::string line) {
        decide({EngineEventKind::ConfigureFailed, m_life.engine()}, line);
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

void MainWindowWin::navigate(std::string_view url)
{
    if (std::optional<std::wstring> wide = win32::toWide(url))
        load(Page{false, std::move(*wide)});
}

void MainWindowWin::navigateToString(std::string_view html)
{
    if (std::optional<std::wstring> wide = win32::toWide(html))
        load(Page{true, std::move(*wide)});
}

void MainWindowWin::load(const Page& page)
{
    // Kept, so that a new renderer or a new engine can show it again; while the engine starts again it
    // waits for the new one.
    if (!m_page || &page != &*m_page)
        m_page = page;
    carryOut(m_life.handle({EngineEventKind::LoadAsked}));
}

void MainWindowWin::showPage()
{
    if (!m_page || !m_life.ready() || !m_webView)
        return;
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

void MainWindowWin::addDocumentScript(std::string_view script)
{
    std::optional<std::wstring> wide = win32::toWide(script);
    if (!wide)
        return;
    m_documentScripts.push_back(*wide);
    if (m_life.ready() && m_webView)
        m_webView->AddScriptToExecuteOnDocumentCreated(wide->c_str(), nullptr);
}

} // namespace zkm
