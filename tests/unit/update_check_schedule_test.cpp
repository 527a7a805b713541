// When the update check runs: after the player has been shown for a while, never from the guidance
// page's time, then once a day; the spread and the test setting's limits.
#include <gtest/gtest.h>

#include "update/check_schedule.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using TimePoint = UpdateCheckSchedule::TimePoint;

const TimePoint kStart{1000h};

TEST(UpdateCheckSchedule, FollowsWhatTheWindowShows)
{
    // Each step: minutes since kStart, what the window shows (or a check that ran), the due time after
    // it in minutes since kStart (-1: none).
    enum Event
    {
        Player,
        Guidance,
        Checked,
    };
    struct Step
    {
        int at;
        Event event;
        int due;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const int day = 24 * 60;
    const Case cases[] = {
        {"the player shown: the first check after the delay", {{0, Player, 7}}},
        {"the guidance page alone: no check", {{0, Guidance, -1}, {30, Guidance, -1}}},
        {"the player again while waiting: the same due time", {{0, Player, 7}, {3, Player, 7}}},
        {"the guidance page meanwhile: called off, and the delay again from the player",
         {{0, Player, 7}, {5, Guidance, -1}, {20, Player, 27}}},
        {"after a check: a day later, whatever shows",
         {{0, Player, 7}, {7, Checked, 7 + day}, {8, Guidance, 7 + day}, {9, Player, 7 + day}}},
        {"then every day", {{0, Player, 7}, {7, Checked, 7 + day}, {7 + day, Checked, 7 + 2 * day}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UpdateCheckSchedule schedule(7min);
        for (const Step& step : c.steps)
        {
            TimePoint now = kStart + std::chrono::minutes(step.at);
            std::optional<TimePoint> due;
            if (step.event == Checked)
                due = schedule.checked(now);
            else
                due = schedule.pageShown(step.event == Player, now);
            std::optional<TimePoint> expected;
            if (step.due >= 0)
                expected = kStart + std::chrono::minutes(step.due);
            EXPECT_EQ(due, expected) << "at minute " << step.at;
            EXPECT_EQ(schedule.due(), expected);
        }
    }
}

TEST(UpdateCheckSchedule, SpreadsTheFirstCheckOverTenMinutes)
{
    EXPECT_EQ(updateCheckSpread(0), 0ms);
    EXPECT_EQ(updateCheckSpread(599'999), 599'999ms);
    EXPECT_EQ(updateCheckSpread(600'000), 0ms);
    EXPECT_EQ(updateCheckSpread(~std::uint64_t{0}), milliseconds(~std::uint64_t{0} % 600'000));
    // Different runs land at different times.
    EXPECT_NE(updateCheckSpread(123'456'789), updateCheckSpread(987'654'321));
}

TEST(UpdateCheckSchedule, TheTestSettingOnlyShortensTheFirstDelay)
{
    struct Case
    {
        std::optional<std::string> setting;
        milliseconds delay;
    };
    const milliseconds spread = 90s;
    const milliseconds normal = 5min + spread;
    const Case cases[] = {
        {std::nullopt, normal}, {"", normal},  {"abc", normal},    {"-3", normal},
        {"2.5", normal},        {"3", 3s},     {"0", 1s},          {"1", 1s},
        {"390", normal},        {"389", 389s}, {"100000", normal}, {"99999999999999", normal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting.value_or("(unset)"));
        EXPECT_EQ(firstUpdateCheckDelay(c.setting, spread), c.delay);
    }
}

} // namespace
} // namespace zkm
