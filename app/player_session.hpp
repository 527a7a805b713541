// The window's page over the session's hours: once the start-up has shown the player or the fallback
// page, the fallback page turns into the player as soon as a probe finds it answering again, and an
// engine started again after a failure shows the page a new probe decides, as at start-up.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/clock.hpp"
#include "player/probe.hpp"
#include "player/reprobe_schedule.hpp"
#include "window/main_window.hpp"

namespace zkm
{

class PlayerSession
{
  public:
    using StartProbe = std::function<std::shared_ptr<const ProbeOutcome>()>;

    PlayerSession(MainWindow& window, StartProbe startProbe, Clock& clock,
                  std::chrono::milliseconds firstReprobeStep = kFirstReprobeStep);
    PlayerSession(const PlayerSession&) = delete;
    PlayerSession& operator=(const PlayerSession&) = delete;

    // The start-up has shown the player (true) or the fallback page (false); from the fallback page the
    // player is probed again on the schedule's back-off.
    void started(bool playerShown);
    // The engine is being started again: one probe, as at start-up, beside the engine's start, then the
    // player or the fallback page.
    void engineRestarted();
    // The network changed or the computer resumed: while the fallback page shows, the next probe is
    // brought forward, at most one every kEarlyProbeSpacing.
    void connectivityChanged();

    // Told each page the session shows from now on: the player (true) or the fallback page (false).
    void onPageShown(std::function<void(bool player)> shown)
    {
        m_pageShown = std::move(shown);
    }

    bool probingAgain() const noexcept
    {
        return m_healing;
    }

  private:
    void show(bool playerAvailable);
    void scheduleAt(std::chrono::steady_clock::time_point due);
    void reprobe();
    void reprobeAnswered(bool available);
    // Calls `then` on the UI thread once the probe has answered, unless the session moved on meanwhile.
    // The probe's delivery wakes the UI thread (a posted action); nothing looks again and again. One wait
    // at a time: a new one ends the last.
    void await(std::shared_ptr<const ProbeOutcome> probe, unsigned epoch, std::function<void(bool)> then);

    MainWindow& m_window;
    StartProbe m_startProbe;
    std::function<void(bool)> m_pageShown;
    Clock& m_clock;
    ReprobeSchedule m_schedule;
    // A new engine, or a page of the player shown, makes whatever was waiting stale.
    unsigned m_epoch = 0;
    // The probe scheduled last; earlier timers find another number and do nothing.
    unsigned m_timer = 0;
    bool m_healing = false;
    bool m_probing = false;
    bool m_signalPending = false;
    // The probe waited for, and the wait's number: a wake-up or a look of an ended wait finds another.
    std::shared_ptr<const ProbeOutcome> m_awaited;
    unsigned m_wait = 0;
    // Declared last, so it ends first: no wake-up runs once the session is going.
    std::optional<ProbeOutcome::Watch> m_watch;
};

} // namespace zkm
