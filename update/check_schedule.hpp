// When the program asks the player's server for an update: never during start-up, only once the player
// (not the guidance page) has been shown for a few minutes, spread over some more minutes so that a
// server's listeners do not all ask at once, then once a day while the program runs. Portable: times
// in, times out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zkm
{

inline constexpr std::chrono::minutes kFirstUpdateCheckDelay{5};
inline constexpr std::chrono::minutes kUpdateCheckSpread{10};
inline constexpr std::chrono::hours kUpdateCheckInterval{24};

class UpdateCheckSchedule
{
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `firstDelay`: how long the player must have been shown before the first check, this run's share of
    // the spread included (firstUpdateCheckDelay).
    explicit UpdateCheckSchedule(std::chrono::milliseconds firstDelay);

    // The window now shows the player (true) or the guidance page (false). Returns the time the next
    // check is due, nullopt when none is: until the first check, the guidance page calls it off and the
    // player starts its delay again; a check due already stays due whatever is shown.
    std::optional<TimePoint> pageShown(bool player, TimePoint now);
    // A check has just run (whatever it found): the next one is due a day later.
    TimePoint checked(TimePoint now);

    std::optional<TimePoint> due() const
    {
        return m_due;
    }

  private:
    std::chrono::milliseconds m_firstDelay;
    bool m_checkedOnce = false;
    std::optional<TimePoint> m_due;
};

// This run's share of the spread, from any random number: evenly over [0, kUpdateCheckSpread).
std::chrono::milliseconds updateCheckSpread(std::uint64_t random);

// The first check's delay (its spread included): the test setting (whole seconds, as text) can only
// shorten it, to one second at least; anything unreadable gives the normal delay and `spread`.
std::chrono::milliseconds firstUpdateCheckDelay(const std::optional<std::string>& setting,
                                                std::chrono::milliseconds spread);

} // namespace zkm
