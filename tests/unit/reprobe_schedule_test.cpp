// The fallback page's back-off between probes, the network's signals and the test setting's limits.
#include <gtest/gtest.h>

#include "platform/fake_clock.hpp"
#include "player/reprobe_schedule.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;
using std::chrono::milliseconds;

milliseconds dueIn(FakeClock& clock, std::chrono::steady_clock::time_point due)
{
    return std::chrono::duration_cast<milliseconds>(due - clock.time);
}

TEST(ReprobeSchedule, BacksOffFrom15SecondsToEveryFiveMinutes)
{
    FakeClock clock;
    ReprobeSchedule schedule(clock);
    for (milliseconds expected : {15s, 30s, 60s, 300s, 300s, 300s})
    {
        auto due = schedule.afterFailure();
        EXPECT_EQ(dueIn(clock, due), expected);
        clock.time = due;
    }
}

TEST(ReprobeSchedule, ASignalMakesTheNextProbeDueAtOnceAndStartsTheBackOffAgain)
{
    FakeClock clock;
    ReprobeSchedule schedule(clock);
    for (int i = 0; i < 5; ++i)
        clock.time = schedule.afterFailure();
    clock.time += 1min;
    EXPECT_EQ(schedule.afterSignal(), clock.time);
    schedule.probeStarted();
    clock.time += 3s;
    EXPECT_EQ(dueIn(clock, schedule.afterFailure()), 15s);
}

TEST(ReprobeSchedule, ABurstOfSignalsStartsProbesTwoSecondsApart)
{
    FakeClock clock;
    ReprobeSchedule schedule(clock);
    schedule.probeStarted();
    clock.time += 500ms;
    EXPECT_EQ(dueIn(clock, schedule.afterSignal()), 1500ms);
    clock.time += 2s;
    EXPECT_EQ(schedule.afterSignal(), clock.time);
}

TEST(ReprobeSchedule, TheTestSettingOnlyShortensTheFirstSteps)
{
    struct Row
    {
        std::optional<std::string> setting;
        milliseconds first;
    } rows[] = {
        {std::nullopt, 15s}, {"", 15s},   {"1", 1s},   {"3", 3s},   {"0", 1s}, // never below a second
        {"60", 15s},         {"-1", 15s}, {"2s", 15s}, {" 2", 15s}, {"99999999999999999999", 15s},
    };
    for (const Row& row : rows)
        EXPECT_EQ(firstReprobeStep(row.setting), row.first) << row.setting.value_or("(unset)");

    // The steady step stays five minutes, whatever the first.
    FakeClock clock;
    ReprobeSchedule schedule(clock, firstReprobeStep("1"));
    for (milliseconds expected : {1s, 2s, 4s, 300s, 300s})
    {
        auto due = schedule.afterFailure();
        EXPECT_EQ(dueIn(clock, due), expected);
        clock.time = due;
    }
}

} // namespace
} // namespace zkm
