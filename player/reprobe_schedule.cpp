// The fallback page's back-off between probes of the player, and the early probes that signals bring.
#include "player/reprobe_schedule.hpp"

#include <algorithm>
#include <utility>

#include "platform/ascii.hpp"

namespace zkm
{

ReprobeSchedule::ReprobeSchedule(Clock& clock, std::chrono::milliseconds firstStep)
    : m_clock(clock), m_firstStep(firstStep)
{
}

std::chrono::milliseconds ReprobeSchedule::step(int failures) const
{
    if (failures >= 3)
        return std::max<std::chrono::milliseconds>(kSteadyReprobeStep, m_firstStep * 4);
    return m_firstStep * (1 << failures);
}

std::chrono::steady_clock::time_point ReprobeSchedule::afterFailure()
{
    m_due = m_clock.now() + step(m_failures);
    m_earlyScheduled = false;
    if (m_failures < 3)
        ++m_failures;
    return *m_due;
}

// A signal does not start the back-off again: an early probe that fails waits the step it has reached,
// so a network that signals every few seconds gets one probe every kEarlyProbeSpacing, not the first
// steps' burst of probes after each signal.
std::chrono::steady_clock::time_point ReprobeSchedule::afterSignal()
{
    auto early = m_clock.now();
    if (m_lastEarlyStart)
        early = std::max(early, *m_lastEarlyStart + kEarlyProbeSpacing);
    m_earlyScheduled = !m_due || early < *m_due;
    return m_earlyScheduled ? early : *m_due;
}

void ReprobeSchedule::probeStarted()
{
    if (std::exchange(m_earlyScheduled, false))
        m_lastEarlyStart = m_clock.now();
}

void ReprobeSchedule::restart()
{
    // The spacing of early probes stays: a restart is no reason for more of them.
    m_failures = 0;
    m_due.reset();
    m_earlyScheduled = false;
}

std::chrono::milliseconds firstReprobeStep(const std::optional<std::string>& setting)
{
    std::optional<unsigned> seconds = setting ? asciiWholeNumber(*setting) : std::nullopt;
    if (!seconds)
        return kFirstReprobeStep;
    auto step = std::chrono::seconds(std::clamp<unsigned>(*seconds, 1, 15));
    return std::min<std::chrono::milliseconds>(step, kFirstReprobeStep);
}

} // namespace zkm
