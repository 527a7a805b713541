// When to probe the player again while the window shows the fallback page: on a back-off after each
// failed probe, brought forward when the network changed or the computer woke up. Portable, over a clock.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace zkm
{

inline constexpr std::chrono::seconds kFirstReprobeStep{15};
inline constexpr std::chrono::minutes kSteadyReprobeStep{5};
// Signals come in bursts (one per interface and address) and, on some networks, all the time (a VPN,
// virtual adapters, router advertisements): the probes they bring forward are at least this far apart.
inline constexpr std::chrono::seconds kEarlyProbeSpacing{30};

class ReprobeSchedule
{
  public:
    // The waits after each failed probe: `firstStep`, twice it, four times it, then every five minutes
    // (15 s, 30 s, 1 min, 5 min, 5 min, ... by default).
    explicit ReprobeSchedule(Clock& clock, std::chrono::milliseconds firstStep = kFirstReprobeStep);

    // A probe has just failed: the time the next one is due.
    std::chrono::steady_clock::time_point afterFailure();
    // The network changed or the computer resumed: the time the next probe is due, brought forward to now
    // unless a probe brought forward started less than kEarlyProbeSpacing ago. The back-off goes on.
    // A time before the back-off's makes the probe scheduled for it an early one.
    std::chrono::steady_clock::time_point afterSignal();
    // The probe scheduled last starts now: an early one when it was scheduled as one, whatever the clock
    // says when its timer fires (a timer may fire a little before its time, or after it).
    void probeStarted();
    // A new page: the back-off starts again from its first step.
    void restart();

    std::chrono::milliseconds step(int failures) const;

  private:
    Clock& m_clock;
    std::chrono::milliseconds m_firstStep;
    int m_failures = 0;
    std::optional<std::chrono::steady_clock::time_point> m_due; // the back-off's next probe
    bool m_earlyScheduled = false; // the probe scheduled last was brought forward by a signal
    std::optional<std::chrono::steady_clock::time_point> m_lastEarlyStart;
};

// The first step a test setting asks for (whole seconds, as text): it can only shorten the first three
// steps, never below one second, and the five-minute step stays, so a shipped program given it probes at
// most three more times. Anything unreadable gives the normal first step.
std::chrono::milliseconds firstReprobeStep(const std::optional<std::string>& setting);

} // namespace zkm
