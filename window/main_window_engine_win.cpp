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

// An engine failure while it starts, or of its settings, ends the process at once with status 1: no
// notice, no teardown. The line is written (and flushed) first.
[[noreturn]] void endWithEngineFailure(std::string_view line)
{
    writeDiagnostic(line);
    ExitProcess(1);
}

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
        [this, generation = m_engineGeneration, function = std::move(function)](auto... arguments) {
            if (generation == m_engineGeneration)
                function(arguments...);
        });
}

std::unique_ptr<MainWindow> openMainWindow(const WindowSettings& settings, const webview2::Loader& loader,
                                           const std::function<void()>& engineRequested)
{
    auto window = std::make_unique<MainWindowWin>(settings);
    window->m_loader = &loader;
    window->create();
    if (window->startEngine(loader) == MainWindowWin::EngineStart::Refused)
        return nullptr;
    if (engineRequested)
        engineRequested();
    window->waitForEngine();
    // The message transport comes before every other document script: the bridge posts through it.
    window->addDocumentScript(messageTransportScript());
    window->fitEngineToClientArea();
    window->applySettings();
    return window;
}

MainWindowWin::EngineStart MainWindowWin::startEngine(const webview2::Loader& loader)
{
    std::wstring dataFolder = win32::toWide(m_settings.engineDataFolder).value_or(L"");
    auto handler = engineHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this](HRESULT result, ICoreWebView2Environment* environment) {
            onEnvironment(result, environment);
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

void MainWindowWin::failEngine(std::string_view line)
{
    if (!m_restarting)
        endWithEngineFailure(line);
    // The window was showing the player: the listener is told, and the process ends with status 0.
    writeDiagnostic(line);
    giveUp();
}

void MainWindowWin::waitForEngine()
{
    // The window stays responsive meanwhile: it can be moved, resized and closed.
    MSG message{};
    while (!m_ready)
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

void MainWindowWin::onEnvironment(HRESULT result, ICoreWebView2Environment* environment)
{
    // An engine that reports success without an environment has failed all the same.
    if (SUCCEEDED(result) && environment == nullptr)
        result = E_POINTER;
    if (FAILED(result))
        return failEngine("Creating environment failed with " + hresultText(result));
    m_environment = environment;
    watchBrowserExit();
    auto handler = engineHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this](HRESULT created, ICoreWebView2Controller* controller) { onController(created, controller); });
    HRESULT requested = m_environment->CreateCoreWebView2Controller(m_window, handler.Get());
    if (FAILED(requested))
        return failEngine("Creating controller failed with " + hresultText(requested));
}

void MainWindowWin::onController(HRESULT result, ICoreWebView2Controller* controller)
{
    if (SUCCEEDED(result) && controller == nullptr)
        result = E_POINTER;
    if (FAILED(result))
        return failEngine("Creating controller failed with " + hresultText(result));
    ComPtr<ICoreWebView2> webView;
    HRESULT got = controller->get_CoreWebView2(webView.GetAddressOf());
    if (SUCCEEDED(got) && !webView)
        got = E_POINTER;
    if (FAILED(got))
        return failEngine("Creating controller failed with " + hresultText(got));
    m_controller = controller;
    m_webView = webView;
    subscribe();
    m_ready = true;
    if (m_restarting)
        return engineReady();
    if (m_focusPending)
    {
        m_focusPending = false;
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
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
                    return onWebMessage(nullptr);
                onWebMessage(text.get());
            })
            .Get(),
        &token);
    // A new top-level document numbers its page calls from 1 again: settles of the calls made before
    // must not reach it. The engine raises ContentLoading when the new document commits, before its
    // scripts run. A navigation that only starts (a download, a 204 answer, one superseded before it
    // commits) leaves the document and its calls in place, and same-document navigations (fragments,
    // history entries added by script) raise nothing.
    m_webView->add_ContentLoading(
        engineHandler<ICoreWebView2ContentLoadingEventHandler>([this](ICoreWebView2*,
                                                                      ICoreWebView2ContentLoadingEventArgs*) {
            m_bridge.newDocument();
            m_unresponsive.reset();
            // The program's own navigation commits its document; any other came from the page.
            if (!std::exchange(m_programNavigation, false))
                m_leftProgramPage = true;
        }).Get(),
        &token);
    // The engine's processes may fail at any time: main_window_recovery_win.cpp.
    m_webView->add_ProcessFailed(
        engineHandler<ICoreWebView2ProcessFailedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { onProcessFailed(args); })
            .Get(),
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
    // No resource filter is ever added, no navigation outcome is watched, and every key keeps the
    // engine's own handling: these subscriptions only receive.
    m_webView->add_WebResourceRequested(
        engineHandler<ICoreWebView2WebResourceRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) {})
            .Get(),
        &token);
    m_webView->add_NavigationCompleted(engineHandler<ICoreWebView2NavigationCompletedEventHandler>(
                                           [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {})
                                           .Get(),
                                       &token);
    m_controller->add_AcceleratorKeyPressed(
        engineHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) {})
            .Get(),
        &token);
}

void MainWindowWin::watchBrowserExit()
{
    // Older engines have no such event: a new engine then starts at once.
    ComPtr<ICoreWebView2Environment5> environment;
    if (FAILED(m_environment.As(&environment)) || !environment)
        return;
    EventRegistrationToken token{};
    // Not tied to this engine's number: the report comes after the engine was given up.
    environment->add_BrowserProcessExited(
        lifetimeHandler<ICoreWebView2BrowserProcessExitedEventHandler>(
            [this](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* args) {
                onBrowserExited(args);
            })
            .Get(),
        &token);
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
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT hr = m_webView->get_Settings(settings.GetAddressOf());
    if (SUCCEEDED(hr) && !settings)
        hr = E_POINTER;
    if (FAILED(hr))
        return failEngine("Getting the engine settings failed with " + hresultText(hr));
    // Context menus first, then the developer tools; both follow developer mode.
    BOOL developerMode = m_settings.developerMode ? TRUE : FALSE;
    hr = settings->put_AreDefaultContextMenusEnabled(developerMode);
    if (FAILED(hr))
        return failEngine("Setting AreDefaultContextMenusEnabled failed with " + hresultText(hr));
    hr = settings->put_AreDevToolsEnabled(developerMode);
    if (FAILED(hr))
        return failEngine("Setting AreDevToolsEnabled failed with " + hresultText(hr));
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
    if (!m_ready)
    {
        m_pagePending = true;
        return;
    }
    m_pagePending = false;
    m_programNavigation = true;
    m_leftProgramPage = false;
    if (m_page->html)
        m_webView->NavigateToString(m_page->content.c_str());
    else
        m_webView->Navigate(m_page->content.c_str());
}

void MainWindowWin::addDocumentScript(std::string_view script)
{
    std::optional<std::wstring> wide = win32::toWide(script);
    if (!wide)
        return;
    m_documentScripts.push_back(*wide);
    if (m_ready)
        m_webView->AddScriptToExecuteOnDocumentCreated(wide->c_str(), nullptr);
}

} // namespace zkm
