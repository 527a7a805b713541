// The main window's engine over a long session: a failed process of the engine is recovered inside the
// same window (a new renderer for the page, or a whole new engine when its browser process is gone),
// a bounded number of times; beyond that the window gives up, and the program tells the listener.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/text_format.hpp"
#include "platform/webview2/handler.hpp"
#include "platform/win32/environment.hpp"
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

EngineLifeSettings MainWindowWin::lifeSettings()
{
    EngineLifeSettings settings;
    // Measurements over many recoveries lift the limit; nothing else reads it.
    settings.recoveryLimit = recoveryLimit(win32::environmentVariable("ZKM_RECOVERY_LIMIT"));
    return settings;
}

void MainWindowWin::decide(const EngineEvent& event, std::string_view failureLine)
{
    EngineDecision decision = m_life.handle(event);
    if (!failureLine.empty() && (decision.has(FailStartup) || decision.has(CloseWindow)))
        writeDiagnostic(failureLine);
    carryOut(decision);
}

// The actions in their one order: the old engine's wait and registration end and the engine goes before
// a new one is watched, created, configured or asked for; the page comes once the engine is configured.
void MainWindowWin::carryOut(const EngineDecision& decision)
{
    if (decision.has(StopExitWait))
        KillTimer(m_window, kBrowserExitTimer);
    if (decision.has(ForgetExitWatch))
        forgetBrowserExit(decision.forget);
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
        SetTimer(m_window, kBrowserExitTimer, kBrowserExitWaitMilliseconds, nullptr);
    if (decision.has(StartEngine))
    {
        if (startEngine(*m_loader, decision.start) == EngineStart::Refused)
            return carryOut(m_life.handle({EngineEventKind::RequestRefused, decision.start}));
        // Not at start-up: the decider shows what a new probe finds in the new engine.
        if (decision.start > 1 && m_engineRestarted)
            m_engineRestarted();
    }
    if (decision.has(FailStartup))
        ExitProcess(1); // its line is written: no notice, no teardown
    if (decision.has(CloseWindow))
    {
        // The loop ends with the window; the program then shows its notice.
        PostMessageW(m_window, WM_CLOSE, 0, 0);
    }
}

void MainWindowWin::onProcessFailed(EngineId engine, ICoreWebView2ProcessFailedEventArgs* args)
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
    carryOut(m_life.handle({EngineEventKind::ProcessFailed, engine, static_cast<int>(kind)}));
}

void MainWindowWin::onBrowserExited(EngineId engine, ICoreWebView2Environment* sender,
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
    // The report counts for the engine whose environment sent it: compared as COM identities.
    auto found = m_exitWatches.find(engine);
    ComPtr<IUnknown> from;
    ComPtr<IUnknown> registered;
    bool fromRegistered = found != m_exitWatches.end() && sender != nullptr &&
                          SUCCEEDED(sender->QueryInterface(IID_PPV_ARGS(&from))) &&
                          SUCCEEDED(found->second.environment.As(&registered)) && from == registered;
    carryOut(m_life.handle({EngineEventKind::BrowserExited, fromRegistered ? engine : 0}));
}

void MainWindowWin::releaseEngine()
{
    // Whatever the old engine still delivers is dropped, and the calls its page made are never settled:
    // the page is gone with it.
    mediaEngineGone();
    m_bridge.newDocument();
    m_navigation.engineLost();
    // Fails harmlessly on a controller whose browser is gone.
    if (m_controller)
        m_controller->Close();
    m_controller.Reset();
    m_webView.Reset();
    m_environment.Reset();
}

void MainWindowWin::configureNewEngine()
{
    // As at start-up: settings, the document scripts in their order, the size, then the page.
    applySettings();
    if (!m_life.ready())
        return;
    for (const std::wstring& script : m_documentScripts)
        m_webView->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
    fitEngineToClientArea();
    if (GetForegroundWindow() == m_window && m_settings.focusOnActivation)
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    m_focusPending = false;
}

void MainWindowWin::markClosing()
{
    carryOut(m_life.handle({EngineEventKind::WindowClosing}));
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
        return carryOut(m_life.handle({EngineEventKind::ExitWaitOver}));
    }
    if (id == kTaskbarTimer)
        return taskbarWaitOver();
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
    // The decider shows what the new engine loads.
    m_life.setReloadOwnPageOnRestart(!m_engineRestarted);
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
    return m_navigation.left();
}

bool MainWindowWin::engineGaveUp() const
{
    return m_life.state() == EngineState::GaveUp;
}

} // namespace zkm
