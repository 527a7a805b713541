// The fallback page's back-off between probes of the player.
#include "player/reprobe_schedule.hpp"

#include <algorithm>
#include <charconv>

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
    auto due = m_clock.now() + step(m_failures);
    if (m_failures < 3)
        ++m_failures;
    return due;
}

std::chrono::steady_clock::time_point ReprobeSchedule::afterSignal()
{
    m_failures = 0;
    auto now = m_clock.now();
    if (m_lastStart && *m_lastStart + kSignalSpacing > now)
        return *m_lastStart + kSignalSpacing;
    return now;
}

void ReprobeSchedule::probeStarted()
{
    m_lastStart = m_clock.now();
}

std::chrono::milliseconds firstReprobeStep(const std::optional<std::string>& setting)
{
    if (!setting || setting->empty())
        return kFirstReprobeStep;
    unsigned seconds = 0;
    const char* end = setting->data() + setting->size();
    auto [stop, error] = std::from_chars(setting->data(), end, seconds);
    if (error != std::errc() || stop != end)
        return kFirstReprobeStep;
    auto step = std::chrono::seconds(std::clamp<unsigned>(seconds, 1, 15));
    return std::min<std::chrono::milliseconds>(step, kFirstReprobeStep);
}

} // namespace zkm
