// The first check waits for the player to have been shown for a while: a listener who only sees the
// guidance page (the server away) asks nothing, and a program shown for seconds never asks.
#include "update/check_schedule.hpp"

#include <algorithm>

#include "platform/ascii.hpp"

namespace zkm
{

UpdateCheckSchedule::UpdateCheckSchedule(std::chrono::milliseconds firstDelay) : m_firstDelay(firstDelay)
{
}

std::optional<UpdateCheckSchedule::TimePoint> UpdateCheckSchedule::pageShown(bool player, TimePoint now)
{
    if (m_checkedOnce)
        return m_due;
    if (!player)
        m_due.reset();
    else if (!m_due)
        m_due = now + m_firstDelay;
    return m_due;
}

UpdateCheckSchedule::TimePoint UpdateCheckSchedule::checked(TimePoint now)
{
    m_checkedOnce = true;
    m_due = now + kUpdateCheckInterval;
    return *m_due;
}

std::chrono::milliseconds updateCheckSpread(std::uint64_t random)
{
    auto range = static_cast<std::uint64_t>(std::chrono::milliseconds(kUpdateCheckSpread).count());
    return std::chrono::milliseconds(static_cast<std::int64_t>(random % range));
}

std::chrono::milliseconds firstUpdateCheckDelay(const std::optional<std::string>& setting,
                                                std::chrono::milliseconds spread)
{
    std::chrono::milliseconds normal = kFirstUpdateCheckDelay + spread;
    std::optional<unsigned> seconds = setting ? asciiWholeNumber(*setting) : std::nullopt;
    if (!seconds)
        return normal;
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(std::max(*seconds, 1u)), normal);
}

} // namespace zkm
