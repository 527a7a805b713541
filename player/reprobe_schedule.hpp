// When to probe the player again while the window shows the fallback page: on a back-off after each
// failed probe, and at once when the network changed or the computer woke up. Portable, over a clock.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace zkm
{

inline constexpr std::chrono::seconds kFirstReprobeStep{15};
inline constexpr std::chrono::minutes kSteadyReprobeStep{5};
// Notifications of a network change come in bursts (one per interface and address): probes they start
// are at least this far apart.
inline constexpr std::chrono::seconds kSignalSpacing{2};

class ReprobeSchedule
{
  public:
    // The waits after each failed probe: `firstStep`, twice it, four times it, then every five minutes
    // (15 s, 30 s, 1 min, 5 min, 5 min, ... by default).
    explicit ReprobeSchedule(Clock& clock, std::chrono::milliseconds firstStep = kFirstReprobeStep);

    // A probe has just failed: the time the next one is due.
    std::chrono::steady_clock::time_point afterFailure();
    // The network changed or the computer resumed: the next probe is due at once (but not within
    // kSignalSpacing of the last one started), and the back-off begins again from its first step.
    std::chrono::steady_clock::time_point afterSignal();
    // Recorded so that a burst of signals starts one probe, not one each.
    void probeStarted();

    std::chrono::milliseconds step(int failures) const;

  private:
    Clock& m_clock;
    std::chrono::milliseconds m_firstStep;
    int m_failures = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastStart;
};

// The first step a test setting asks for (whole seconds, as text): it can only shorten the first three
// steps, never below one second, and the five-minute step stays, so a shipped program given it probes at
// most three more times. Anything unreadable gives the normal first step.
std::chrono::milliseconds firstReprobeStep(const std::optional<std::string>& setting);

} // namespace zkm
