// The engine's life in the main window, from its first start to the window's close: one state, and every
// event of the engine and of the window decided in one place. Portable: the Windows side translates the
// engine's callbacks into events and carries out the actions it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine_recovery.hpp"
#include "platform/clock.hpp"

namespace zkm
{

enum class EngineState
{
    Starting,     // the first engine is being created; the window waits for it
    Ready,        // an engine shows the page
    AwaitingExit, // the browser process is lost; a new engine waits until the old one's processes end
    Restarting,   // a new engine is being created after a loss
    RestartPause, // a new engine failed to start: the next one is asked for once a short pause is over
    Closing,      // the window is closing: whatever the engine still reports is the close
    GaveUp,       // the engine failed more often than the window recovers; the window closes
    Failed,       // the first engine failed: the program ends (or tells it could not ask for one)
};

// Each engine the window asks for has its number, from 1; every event names the engine it came from, and
// reports of an engine that is no longer the one concerned change nothing.
using EngineId = unsigned;

enum class EngineEventKind
{
    EnvironmentCreated,
    EnvironmentFailed,
    RequestRefused, // the loader would not even ask for the engine
    ControllerCreated,
    ControllerFailed,
    ConfigureFailed, // the engine's settings could not be applied
    ProcessFailed,
    BrowserExited,
    ExitWaitOver,     // the wait for the old browser's exit report has run out
    RestartPauseOver, // the pause after a new engine's failed start is over
    WindowClosing,
    LoadAsked, // the program loads a page: now, or once an engine is ready
};

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): an engine whose start fails with it is not asked for again, as
// the engine documents.
inline constexpr std::int32_t kEngineInvalidState = static_cast<std::int32_t>(0x8007139Fu);

struct EngineEvent
{
    EngineEventKind kind;
    EngineId engine = 0;
    int processKind = 0;      // ProcessFailed: the engine's process kind
    bool reportsExit = false; // EnvironmentCreated: the environment reports its browser's exit
    std::int32_t result = 0;  // EnvironmentFailed, ControllerFailed: the failure's result (an HRESULT)
};

// What the Windows side does, carried out in this order.
enum EngineAction : unsigned
{
    WriteFailureLine = 1u << 0, // the reported failure's diagnostic line
    StopExitWait = 1u << 1,
    ForgetExitWatch = 1u << 2, // remove the exit report registration of `forget`
    ReleaseEngine = 1u << 3,   // close the present engine's controller; its page's calls are never settled
    CloseLateController = 1u << 4, // close the controller just completed, for an engine no longer wanted
    WatchExit = 1u << 5,           // register for the new environment's exit report
    CreateController = 1u << 6,
    Configure = 1u << 7, // a new engine after a loss: settings, document scripts, size, focus
    LoadPage = 1u << 8,  // load the kept page
    ReloadPage = 1u << 9,
    WaitForExit = 1u << 10,        // start the wait for the exit report
    PauseBeforeRestart = 1u << 11, // start the pause of `pause`; its end is RestartPauseOver
    StartEngine = 1u << 12,        // ask for engine `start`
    FailStartup = 1u << 13,        // end the process with status 1 (its line is written)
    CloseWindow = 1u << 14,        // the program then tells the listener
};

// The pause before a new engine is asked for again after one failed to start.
inline constexpr std::chrono::milliseconds kRestartPause{1000};

struct EngineDecision
{
    EngineState state;
    unsigned actions = 0;
    EngineId forget = 0;
    EngineId start = 0;
    std::chrono::milliseconds pause{0}; // PauseBeforeRestart

    bool has(EngineAction action) const noexcept
    {
        return (actions & action) != 0;
    }
};

std::string engineStateName(EngineState state);
std::string engineActionNames(unsigned actions);

inline constexpr std::chrono::seconds kHangReportGap{15};

// The page's renderer stops answering: the engine reports it again every few seconds while the hang lasts.
// A hang is one run of reports whose gaps stay within kHangReportGap; once a run has lasted the patience,
// the page is reloaded, and again after each further patience while the same run goes on. One reload in
// any recovery period is free, whichever hang it ends; any other is a recovery like any other, so a page
// that hangs again after every load ends in the notice.
class HangWatch
{
  public:
    enum class Verdict
    {
        Started, // the first report of a hang
        Wait,    // the same hang goes on
        Reload,  // free: no other free reload in the recovery period
        ReloadCounted,
    };
    explicit HangWatch(Clock& clock, std::chrono::steady_clock::duration patience = kUnresponsiveReload);
    Verdict report();
    // The page is gone (reloaded or lost with its engine): the next report starts a new hang. The free
    // reload stays spent.
    void reset();

  private:
    Clock& m_clock;
    std::chrono::steady_clock::duration m_patience;
    bool m_runUnderWay = false;
    std::chrono::steady_clock::time_point m_lastReport{};
    std::chrono::steady_clock::time_point m_patienceSince{}; // the run's start, or its last reload
    std::optional<std::chrono::steady_clock::time_point> m_freeReload;
};

struct EngineLifeSettings
{
    int recoveryLimit = kRecoveryLimit;
    // True when nobody decides what a new engine shows: it loads the page the last one showed.
    bool reloadOwnPageOnRestart = true;
};

// The recovery limit a test setting asks for (a whole number, as text): it can only lift the limit, up to
// 1000 in any ten minutes, for measurements over many recoveries. Anything unreadable gives the limit.
int recoveryLimit(const std::optional<std::string>& setting);

class EngineLife
{
  public:
    explicit EngineLife(Clock& clock, EngineLifeSettings settings = {});

    // The window opens: engine 1 is asked for.
    EngineDecision open();
    EngineDecision handle(const EngineEvent& event);

    EngineState state() const noexcept
    {
        return m_state;
    }
    // The engine being started, or the one showing the page.
    EngineId engine() const noexcept
    {
        return m_engine;
    }
    bool ready() const noexcept
    {
        return m_state == EngineState::Ready;
    }

    void setReloadOwnPageOnRestart(bool reload) noexcept
    {
        m_settings.reloadOwnPageOnRestart = reload;
    }

  private:
    // What closing an engine takes: its controller, and its exit registration where it has one.
    struct Release
    {
        unsigned actions = 0;
        EngineId forget = 0;
    };
    Release release(EngineId engine) const;
    EngineDecision stay(unsigned actions = 0, EngineId forget = 0) const;
    EngineDecision move(EngineState state, unsigned actions = 0, EngineId forget = 0);
    EngineDecision restart(unsigned actions, EngineId forget);
    EngineDecision giveUp(Release release, unsigned actions = 0);
    enum class Exit
    {
        Awaited,  // the engine will report the browser's exit
        Reported, // it just did
    };
    EngineDecision lose(EngineId engine, Exit exit);
    EngineDecision processFailed(const EngineEvent& event);
    EngineDecision browserExited(const EngineEvent& event);
    EngineDecision created(const EngineEvent& event);
    EngineDecision failed(const EngineEvent& event);
    EngineDecision replacementFailed(const EngineEvent& event);
    EngineDecision closing();
    EngineDecision loadAsked();

    Clock& m_clock;
    EngineLifeSettings m_settings;
    RecoveryBudget m_recoveries;
    HangWatch m_hang;
    EngineState m_state = EngineState::Starting;
    EngineId m_engine = 0;
    EngineId m_awaited = 0;
    EngineId m_lastStarted = 0;
    bool m_reportsExit = false;
    bool m_pageKnown = false;   // the program has asked for a page
    bool m_pagePending = false; // to be loaded once an engine is ready
};

} // namespace zkm
