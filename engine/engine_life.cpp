// The engine's life as one state. Each event names the engine it came from; what an engine that is no
// longer concerned still reports changes nothing. The table of states, events and actions is in
// docs/architecture.md.
#include "engine/engine_life.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/ascii.hpp"

namespace zkm
{

std::string engineStateName(EngineState state)
{
    switch (state)
    {
    case EngineState::Starting:
        return "Starting";
    case EngineState::Ready:
        return "Ready";
    case EngineState::AwaitingExit:
        return "AwaitingExit";
    case EngineState::Restarting:
        return "Restarting";
    case EngineState::RestartPause:
        return "RestartPause";
    case EngineState::Closing:
        return "Closing";
    case EngineState::GaveUp:
        return "GaveUp";
    case EngineState::Failed:
        return "Failed";
    }
    return "?";
}

std::string engineActionNames(unsigned actions)
{
    static constexpr std::array<std::pair<EngineAction, const char*>, 15> kNames{{
        {WriteFailureLine, "WriteFailureLine"},
        {StopExitWait, "StopExitWait"},
        {ForgetExitWatch, "ForgetExitWatch"},
        {ReleaseEngine, "ReleaseEngine"},
        {CloseLateController, "CloseLateController"},
        {WatchExit, "WatchExit"},
        {CreateController, "CreateController"},
        {Configure, "Configure"},
        {LoadPage, "LoadPage"},
        {ReloadPage, "ReloadPage"},
        {WaitForExit, "WaitForExit"},
        {PauseBeforeRestart, "PauseBeforeRestart"},
        {StartEngine, "StartEngine"},
        {FailStartup, "FailStartup"},
        {CloseWindow, "CloseWindow"},
    }};
    std::string names;
    for (auto [action, name] : kNames)
    {
        if ((actions & action) == 0)
            continue;
        if (!names.empty())
            names += " ";
        names += name;
    }
    return names.empty() ? "-" : names;
}

HangWatch::HangWatch(Clock& clock, std::chrono::steady_clock::duration patience)
    : m_clock(clock), m_patience(patience)
{
}

HangWatch::Verdict HangWatch::report()
{
    auto now = m_clock.now();
    // A report after a longer silence is a new hang: the page answered in between.
    bool starts = !m_runUnderWay || now - m_lastReport > kHangReportGap;
    m_lastReport = now;
    if (starts)
    {
        m_runUnderWay = true;
        m_patienceSince = now;
        return Verdict::Started;
    }
    if (now - m_patienceSince < m_patience)
        return Verdict::Wait;
    m_patienceSince = now;
    if (m_freeReload && now - *m_freeReload < kRecoveryPeriod)
        return Verdict::ReloadCounted;
    m_freeReload = now;
    return Verdict::Reload;
}

void HangWatch::reset()
{
    m_runUnderWay = false;
}

int recoveryLimit(const std::optional<std::string>& setting)
{
    std::optional<unsigned> limit = setting ? asciiWholeNumber(*setting) : std::nullopt;
    if (!limit)
        return kRecoveryLimit;
    return static_cast<int>(std::clamp<unsigned>(*limit, kRecoveryLimit, 1000u));
}

EngineLife::EngineLife(Clock& clock, EngineLifeSettings settings)
    : m_clock(clock), m_settings(settings), m_recoveries(clock, settings.recoveryLimit), m_hang(clock)
{
}

EngineDecision EngineLife::open()
{
    m_state = EngineState::Starting;
    m_engine = m_lastStarted = 1;
    return EngineDecision{m_state, StartEngine, 0, m_engine};
}

EngineDecision EngineLife::stay(unsigned actions, EngineId forget) const
{
    return EngineDecision{m_state, actions, forget, 0};
}

EngineDecision EngineLife::move(EngineState state, unsigned actions, EngineId forget)
{
    m_state = state;
    return EngineDecision{m_state, actions, forget, 0};
}

EngineLife::Release EngineLife::release(EngineId engine) const
{
    if (m_reportsExit)
        return Release{ReleaseEngine | ForgetExitWatch, engine};
    return Release{ReleaseEngine, 0};
}

namespace
{

// A process failure that changes nothing still writes its line, but for the reports of a hang, which the
// engine repeats every few seconds while it lasts.
unsigned lineOfUnconcerned(const EngineEvent& event)
{
    bool line = event.kind == EngineEventKind::ProcessFailed &&
                recoveryFor(event.processKind) != Recovery::ReloadIfStillHung;
    return line ? WriteFailureLine : 0u;
}

} // namespace

EngineDecision EngineLife::handle(const EngineEvent& event)
{
    // Once the window closes, gave up or failed, nothing the engine still reports matters.
    if (m_state == EngineState::Closing || m_state == EngineState::GaveUp || m_state == EngineState::Failed)
    {
        // A controller that completes anyway is closed at once.
        if (event.kind == EngineEventKind::ControllerCreated)
            return stay(CloseLateController);
        return stay(lineOfUnconcerned(event));
    }
    switch (event.kind)
    {
    case EngineEventKind::EnvironmentCreated:
    case EngineEventKind::ControllerCreated:
        return created(event);
    case EngineEventKind::EnvironmentFailed:
    case EngineEventKind::RequestRefused:
    case EngineEventKind::ControllerFailed:
    case EngineEventKind::ConfigureFailed:
        return failed(event);
    case EngineEventKind::ProcessFailed:
        return processFailed(event);
    case EngineEventKind::BrowserExited:
        return browserExited(event);
    case EngineEventKind::ExitWaitOver:
        if (m_state != EngineState::AwaitingExit)
            return stay();
        // No report in time: the new engine starts anyway, and a late report is no longer wanted.
        return restart(ForgetExitWatch, std::exchange(m_awaited, 0));
    case EngineEventKind::RestartPauseOver:
        if (m_state != EngineState::RestartPause)
            return stay();
        return restart(0, 0);
    case EngineEventKind::WindowClosing:
        return closing();
    case EngineEventKind::LoadAsked:
        return loadAsked();
    }
    return stay();
}

EngineDecision EngineLife::created(const EngineEvent& event)
{
    bool starting = m_state == EngineState::Starting || m_state == EngineState::Restarting;
    if (!starting || event.engine != m_engine)
        return event.kind == EngineEventKind::ControllerCreated ? stay(CloseLateController) : stay();
    if (event.kind == EngineEventKind::EnvironmentCreated)
    {
        m_reportsExit = event.reportsExit;
        return stay((m_reportsExit ? WatchExit : 0u) | CreateController);
    }
    unsigned actions = m_state == EngineState::Restarting ? Configure : 0u;
    if (std::exchange(m_pagePending, false))
        actions |= LoadPage;
    return move(EngineState::Ready, actions);
}

EngineDecision EngineLife::failed(const EngineEvent& event)
{
    if (event.engine != m_engine)
        return stay();
    bool firstEngine = m_engine == 1;
    switch (m_state)
    {
    case EngineState::Starting:
        // A loader that would not ask has nothing to end: the program tells it and closes the window.
        if (event.kind == EngineEventKind::RequestRefused)
            return move(EngineState::Failed);
        return move(EngineState::Failed, WriteFailureLine | FailStartup);
    case EngineState::Restarting:
        return replacementFailed(event);
    case EngineState::Ready:
        // Only the settings fail once the engine is ready: at start-up as a start-up failure.
        if (event.kind != EngineEventKind::ConfigureFailed)
            return stay();
        if (firstEngine)
            return move(EngineState::Failed, WriteFailureLine | FailStartup);
        return giveUp(release(m_engine), WriteFailureLine);
    default:
        return stay();
    }
}

// A new engine failed to start. The engine's documentation: start again from a new environment, unless
// the failure is ERROR_INVALID_STATE. Each start again is one more recovery, after a short pause; a loader
// that would not even ask is not asked again.
EngineDecision EngineLife::replacementFailed(const EngineEvent& event)
{
    Release closing = release(m_engine);
    if (event.kind == EngineEventKind::RequestRefused)
        return giveUp(closing);
    bool again = (event.kind == EngineEventKind::EnvironmentFailed ||
                  event.kind == EngineEventKind::ControllerFailed) &&
                 event.result != kEngineInvalidState;
    if (!again || !m_recoveries.spend())
        return giveUp(closing, WriteFailureLine);
    m_engine = 0;
    m_reportsExit = false;
    EngineDecision decision = move(EngineState::RestartPause,
                                   closing.actions | WriteFailureLine | PauseBeforeRestart, closing.forget);
    decision.pause = kRestartPause;
    return decision;
}

EngineDecision EngineLife::giveUp(Release release, unsigned actions)
{
    m_hang.reset();
    return move(EngineState::GaveUp, release.actions | actions | CloseWindow, release.forget);
}

EngineDecision EngineLife::restart(unsigned actions, EngineId forget)
{
    m_hang.reset();
    m_engine = ++m_lastStarted;
    m_reportsExit = false;
    // Without a decider the new engine shows the page the last one showed; with one, it loads what the
    // decider asks for.
    m_pagePending = m_settings.reloadOwnPageOnRestart && m_pageKnown;
    EngineDecision decision = move(EngineState::Restarting, actions | StartEngine, forget);
    decision.start = m_engine;
    return decision;
}

// The browser process of the engine showing the page is gone, and every web view with it.
EngineDecision EngineLife::lose(EngineId engine, Exit exit)
{
    Release closing = release(engine);
    if (!m_recoveries.spend())
        return giveUp(closing);
    if (exit == Exit::Reported || !m_reportsExit)
        return restart(closing.actions, closing.forget);
    // A new engine may share the data folder only once the old processes have ended: the engine reports
    // it, and the wait is bounded.
    m_awaited = engine;
    m_engine = 0;
    m_hang.reset();
    return move(EngineState::AwaitingExit, ReleaseEngine | WaitForExit);
}

EngineDecision EngineLife::processFailed(const EngineEvent& event)
{
    if (m_state != EngineState::Ready || event.engine != m_engine)
        return stay(lineOfUnconcerned(event));
    EngineDecision decision = stay();
    switch (recoveryFor(event.processKind))
    {
    case Recovery::NewEngine:
        decision = lose(m_engine, Exit::Awaited);
        break;
    case Recovery::ReloadPage:
        if (!m_recoveries.spend())
            return giveUp(release(m_engine), WriteFailureLine);
        m_hang.reset();
        decision = stay(ReloadPage);
        break;
    case Recovery::ReloadIfStillHung:
        // The engine repeats its report while the hang lasts: a line when the hang starts and one when
        // the page reloads, none for the reports between.
        switch (m_hang.report())
        {
        case HangWatch::Verdict::Started:
            break;
        case HangWatch::Verdict::Wait:
            return stay();
        case HangWatch::Verdict::ReloadCounted:
            if (!m_recoveries.spend())
                return giveUp(release(m_engine), WriteFailureLine);
            [[fallthrough]];
        case HangWatch::Verdict::Reload:
            decision = stay(ReloadPage);
            break;
        }
        break;
    case Recovery::None:
        break;
    }
    decision.actions |= WriteFailureLine;
    return decision;
}

EngineDecision EngineLife::browserExited(const EngineEvent& event)
{
    if (m_state == EngineState::AwaitingExit && event.engine == m_awaited)
        return restart(StopExitWait | ForgetExitWatch, std::exchange(m_awaited, 0));
    // Gone without a failure reported to the web view: the engine is lost all the same.
    if (m_state == EngineState::Ready && event.engine == m_engine)
        return lose(m_engine, Exit::Reported);
    // An earlier engine's report, or one of an engine still starting (its completion tells): nothing
    // changes, and no further report of it is wanted.
    if (event.engine != m_engine && event.engine != m_awaited && event.engine != 0)
        return stay(ForgetExitWatch, event.engine);
    return stay();
}

EngineDecision EngineLife::closing()
{
    if (m_state == EngineState::AwaitingExit)
        return move(EngineState::Closing, StopExitWait | ForgetExitWatch, std::exchange(m_awaited, 0));
    return move(EngineState::Closing);
}

EngineDecision EngineLife::loadAsked()
{
    m_pageKnown = true;
    if (m_state == EngineState::Ready)
    {
        m_pagePending = false;
        return stay(LoadPage);
    }
    m_pagePending = true;
    return stay();
}

} // namespace zkm
