// The main window's engine over a long session: a failed process of the engine is recovered inside the
// same window (a new renderer for the page, or a whole new engine when its browser process is gone),
// a bounded number of times; beyond that the window gives up, and the program tells the listener.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/webview2/handler.hpp"
#include "window/diagnostic.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{
namespace
{

using Microsoft::WRL::ComPtr;

// How long a new engine waits for the old browser's processes to end (the engine reports it) before it
// starts anyway: a report that never comes must not leave the window empty.
constexpr UINT kBrowserExitWaitMilliseconds = 5000;

} // namespace

void MainWindowWin::onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args)
{
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind)))
        return;
    // Why and how it ended, where the engine tells.
    std::optional<int> reason;
    std::optional<int> exitCode;
    ComPtr<ICoreWebView2ProcessFailedEventArgs2> details;
    if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&details))) && details)
    {
        COREWEBVIEW2_PROCESS_FAILED_REASON why{};
        if (SUCCEEDED(details->get_Reason(&why)))
            reason = static_cast<int>(why);
        int code = 0;
        if (SUCCEEDED(details->get_ExitCode(&code)))
            exitCode = code;
    }
    writeDiagnostic(processFailureLine(static_cast<int>(kind), reason, exitCode));

    switch (recoveryFor(static_cast<int>(kind)))
    {
    case Recovery::NewEngine:
        loseEngine(m_exitingEnvironment || SUCCEEDED(m_environment.As(&m_exitingEnvironment))
                       ? ExitWait::ForExitEvent
                       : ExitWait::None);
        break;
    case Recovery::ReloadPage:
        if (!m_recoveries.spend())
            return giveUp();
        reloadPage();
        break;
    case Recovery::ReloadIfStillHung:
        if (!m_unresponsive.report())
            return;
        if (!m_recoveries.spend())
            return giveUp();
        reloadPage();
        break;
    case Recovery::None:
        break;
    }
}

void MainWindowWin::onBrowserExited(ICoreWebView2BrowserProcessExitedEventArgs* args)
{
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    UINT32 processId = 0;
    if (args != nullptr)
    {
        args->get_BrowserProcessExitKind(&kind);
        args->get_BrowserProcessId(&processId);
    }
    writeDiagnostic(browserExitLine(static_cast<int>(kind), processId));
    if (m_gaveUp)
        return;
    if (m_awaitingBrowserExit)
    {
        KillTimer(m_window, kBrowserExitTimer);
        m_awaitingBrowserExit = false;
        m_exitingEnvironment.Reset();
        return restartEngine();
    }
    // Gone without a failure reported to the web view: the engine is lost all the same.
    if (!m_restarting)
        loseEngine(ExitWait::None);
}

void MainWindowWin::loseEngine(ExitWait wait)
{
    if (m_restarting || m_gaveUp)
        return; // one loss reported twice
    if (!m_recoveries.spend())
        return giveUp();
    m_restarting = true;
    releaseEngine();
    if (wait == ExitWait::ForExitEvent)
    {
        m_awaitingBrowserExit = true;
        SetTimer(m_window, kBrowserExitTimer, kBrowserExitWaitMilliseconds, nullptr);
        return;
    }
    m_exitingEnvironment.Reset();
    restartEngine();
}

void MainWindowWin::releaseEngine()
{
    // Whatever the old engine still delivers is dropped, and the calls its page made are never settled:
    // the page is gone with it.
    ++m_engineGeneration;
    m_ready = false;
    m_bridge.newDocument();
    m_unresponsive.reset();
    // Fails harmlessly on a controller whose browser is gone.
    if (m_controller)
        m_controller->Close();
    m_controller.Reset();
    m_webView.Reset();
    m_environment.Reset();
}

void MainWindowWin::restartEngine()
{
    // Without a page decider the window shows again what it showed; with one, the decider loads it.
    m_pagePending = !m_engineRestarted && m_page.has_value();
    m_programNavigation = false;
    if (startEngine(*m_loader) == EngineStart::Refused)
        return giveUp();
    if (m_engineRestarted)
        m_engineRestarted();
}

void MainWindowWin::engineReady()
{
    // As at start-up: settings, the document scripts in their order, the size, then the page.
    applySettings();
    if (m_gaveUp)
        return;
    for (const std::wstring& script : m_documentScripts)
        m_webView->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
    fitEngineToClientArea();
    if (GetForegroundWindow() == m_window && m_settings.focusOnActivation)
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    m_restarting = false;
    if (m_pagePending && m_page)
        load(*m_page);
}

void MainWindowWin::reloadPage()
{
    // The renderer's document is gone, and its page calls with it. A page not loaded yet (the probe
    // still runs) comes when it is asked for.
    m_bridge.newDocument();
    m_unresponsive.reset();
    if (m_page && m_ready)
        load(*m_page);
}

void MainWindowWin::giveUp()
{
    if (m_gaveUp)
        return;
    m_gaveUp = true;
    m_restarting = false;
    m_awaitingBrowserExit = false;
    KillTimer(m_window, kBrowserExitTimer);
    releaseEngine();
    m_exitingEnvironment.Reset();
    // The loop ends with the window; the program then shows its notice.
    PostMessageW(m_window, WM_CLOSE, 0, 0);
}

void MainWindowWin::onBrowserExitWaitOver()
{
    if (!m_awaitingBrowserExit)
        return;
    m_awaitingBrowserExit = false;
    m_exitingEnvironment.Reset();
    restartEngine();
}

void MainWindowWin::postAfter(std::chrono::milliseconds delay, std::function<void()> action)
{
    UINT_PTR id = m_nextTimer++;
    auto milliseconds =
        static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, 0x7FFFFFFF));
    if (SetTimer(m_window, id, milliseconds, nullptr) == 0)
        return;
    m_timers.emplace(id, std::move(action));
}

void MainWindowWin::onTimer(UINT_PTR id)
{
    if (id == kBrowserExitTimer)
    {
        KillTimer(m_window, id);
        return onBrowserExitWaitOver();
    }
    auto found = m_timers.find(id);
    if (found == m_timers.end())
        return;
    KillTimer(m_window, id);
    std::function<void()> action = std::move(found->second);
    m_timers.erase(found);
    action();
}

void MainWindowWin::onEngineRestart(std::function<void()> restarted)
{
    m_engineRestarted = std::move(restarted);
}

void MainWindowWin::onConnectivityChange(std::function<void()> changed)
{
    m_connectivityChanged = std::move(changed);
    // The system reports on a thread of its own: the news goes to the UI thread through the queue.
    m_networkWatch = std::make_unique<NetworkChangeWatch>([this] {
        post([this] {
            if (m_connectivityChanged)
                m_connectivityChanged();
        });
    });
}

void MainWindowWin::connectivityChanged()
{
    if (m_connectivityChanged)
        m_connectivityChanged();
}

bool MainWindowWin::leftProgramPage() const
{
    return m_leftProgramPage;
}

bool MainWindowWin::engineGaveUp() const
{
    return m_gaveUp;
}

} // namespace zkm
