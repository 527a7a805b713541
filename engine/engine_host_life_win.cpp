// The engine's life carried out: a failed process of the engine is recovered inside the same window (a
// new renderer for the page, or a whole new engine when its browser process is gone), a bounded number of
// times; beyond that the window gives up, and the program tells the listener. What to do is decided in
// engine_life.*; this file only takes the engine's events there and makes the calls.
#include <windows.h>

#include <utility>

#include "engine/engine_host_win.hpp"
#include "platform/diagnostic.hpp"
#include "platform/text_format.hpp"
#include "platform/win32/environment.hpp"

namespace zkm
{
namespace
{

using Microsoft::WRL::ComPtr;

// How long a new engine waits for the old browser's processes to end (the engine reports it) before it
// starts anyway: a report that never comes must not leave the window empty.
constexpr std::chrono::milliseconds kBrowserExitWait{5000};

} // namespace

EngineLifeSettings EngineHost::lifeSettings()
{
    EngineLifeSettings settings;
    // Measurements over many recoveries lift the limit; nothing else reads it.
    settings.recoveryLimit = recoveryLimit(win32::environmentVariable("ZKM_RECOVERY_LIMIT"));
    return settings;
}

void EngineHost::enter(const EngineEvent& event, std::string_view failureLine, Arrival arrival)
{
    EngineDecision decision = m_life.handle(event);
    if (decision.has(WriteFailureLine) && !failureLine.empty())
        writeDiagnostic(failureLine);
    switch (event.kind)
    {
    case EngineEventKind::EnvironmentCreated:
        // Kept only for the engine that goes on with it; any other is dropped.
        if (decision.has(CreateController))
            m_environment = std::move(arrival.environment);
        break;
    case EngineEventKind::ControllerCreated:
        // Completed for an engine no longer wanted, or after the close.
        if (decision.has(CloseLateController))
            arrival.controller->Close();
        else if (decision.state == EngineState::Ready && m_life.engine() == event.engine)
            adoptController(std::move(arrival), decision);
        break;
    default:
        break;
    }
    carryOut(decision);
}

void EngineHost::adoptController(Arrival arrival, const EngineDecision& decision)
{
    m_controller = std::move(arrival.controller);
    m_webView = std::move(arrival.webView);
    m_appliedMemory.reset();
    m_scriptsUnconfirmed = 0;
    m_pageWaits = false;
    // Before anything is loaded into it: nothing white shows before the page paints.
    lookAfterNewEngine();
    subscribe();
    if (m_focusPending && !decision.has(Configure))
    {
        m_focusPending = false;
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

// The actions in their one order: the old engine's wait and registration end and the engine goes before
// a new one is watched, created, configured or asked for; the page comes once the engine is configured.
void EngineHost::carryOut(const EngineDecision& decision)
{
    if (decision.has(StopExitWait))
        m_exitWaiting = false;
    if (decision.has(ForgetExitWatch))
        m_exitWatches.forget(decision.forget);
    if (decision.has(ReleaseEngine))
        releaseEngine();
    if (decision.has(WatchExit))
        watchBrowserExit(m_life.engine());
    if (decision.has(CreateController))
        createController(m_life.engine());
    // The request may have failed at once: the engine's life has decided meanwhile.
    if (m_life.state() != decision.state)
        return;
    if (decision.has(Configure))
    {
        configureNewEngine();
        // Its settings may have failed: the window has given up meanwhile.
        if (m_life.state() != decision.state)
            return;
    }
    if (decision.has(LoadPage))
        showPage();
    if (decision.has(ReloadPage))
    {
        // The renderer's document is gone, and its page calls with it. A page not loaded yet (the probe
        // still runs) comes when it is asked for.
        m_bridge.newDocument();
        showPage();
    }
    if (decision.has(WaitForExit))
        startExitWait();
    if (decision.has(PauseBeforeRestart))
        startRestartPause(decision.pause);
    if (decision.has(StartEngine))
    {
        if (startEngine(decision.start) == EngineStart::Refused)
            return enter({EngineEventKind::RequestRefused, decision.start});
        // Not at start-up: the decider shows what a new probe finds in the new engine.
        if (decision.start > 1 && m_engineRestarted)
            m_engineRestarted();
    }
    if (decision.has(FailStartup))
        ExitProcess(1); // its line is written: no notice, no teardown
    if (decision.has(CloseWindow))
    {
        // The loop ends with the window; the program then shows its notice.
        m_frame.requestClose();
    }
}

void EngineHost::startExitWait()
{
    unsigned wait = ++m_exitWait;
    m_exitWaiting = true;
    m_frame.postAfter(kBrowserExitWait, [this, wait] {
        if (!m_exitWaiting || wait != m_exitWait)
            return;
        m_exitWaiting = false;
        enter({EngineEventKind::ExitWaitOver});
    });
}

void EngineHost::startRestartPause(std::chrono::milliseconds pause)
{
    // The engine's life ignores a pause that ends after the window closed.
    m_frame.postAfter(pause, [this] { enter({EngineEventKind::RestartPauseOver}); });
}

void EngineHost::onProcessFailed(EngineId engine, ICoreWebView2ProcessFailedEventArgs* args)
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
    // Its line is the life's to decide: a hang's repeated reports write one when it starts and one when
    // the page reloads.
    enter({EngineEventKind::ProcessFailed, engine, static_cast<int>(kind)},
          processFailureLine(static_cast<int>(kind), reason, exitCode));
}

void EngineHost::onBrowserExited(EngineId engine, ICoreWebView2Environment* sender,
                                 ICoreWebView2BrowserProcessExitedEventArgs* args)
{
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    UINT32 processId = 0;
    if (args != nullptr)
    {
        args->get_BrowserProcessExitKind(&kind);
        args->get_BrowserProcessId(&processId);
    }
    writeDiagnostic(browserExitLine(static_cast<int>(kind), processId));
    // The report counts for the engine whose environment sent it.
    enter({EngineEventKind::BrowserExited, m_exitWatches.sentBy(engine, sender) ? engine : 0});
}

void EngineHost::watchBrowserExit(EngineId engine)
{
    m_exitWatches.watch(engine, m_environment.Get(),
                        lifetimeHandler<ICoreWebView2BrowserProcessExitedEventHandler>(
                            [this, engine](ICoreWebView2Environment* sender,
                                           ICoreWebView2BrowserProcessExitedEventArgs* args) {
                                onBrowserExited(engine, sender, args);
                            })
                            .Get());
}

void EngineHost::releaseEngine()
{
    // Whatever the old engine still delivers is dropped, and the calls its page made are never settled:
    // the page is gone with it.
    m_media.engineGone();
    m_bridge.newDocument();
    m_navigation.engineLost();
    // Fails harmlessly on a controller whose browser is gone.
    if (m_controller)
        m_controller->Close();
    m_controller.Reset();
    m_webView.Reset();
    m_environment.Reset();
}

void EngineHost::configureNewEngine()
{
    // As at start-up: settings, the document scripts in their order, the size, then the page.
    applySettings();
    if (!m_life.ready())
        return;
    for (const std::wstring& script : m_documentScripts)
        addScriptToEngine(script);
    fitToWindow();
    if (GetForegroundWindow() == m_frame.window() && m_settings.focusOnActivation)
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    m_focusPending = false;
}

// A new engine starts as the window is: its background, and hidden while the window is minimised.
void EngineHost::lookAfterNewEngine()
{
    EngineFrame::NewEngineLooks looks = m_frame.newEngineLooks();
    if (looks.background)
        setBackground(*looks.background);
    if (looks.showing)
        show(*looks.showing);
}

void EngineHost::windowClosing()
{
    enter({EngineEventKind::WindowClosing});
}

void EngineHost::stop() noexcept
{
    m_lifetime.reset();
}

void EngineHost::onRestart(std::function<void()> restarted)
{
    m_engineRestarted = std::move(restarted);
    // The decider shows what the new engine loads.
    m_life.setReloadOwnPageOnRestart(!m_engineRestarted);
}

} // namespace zkm
