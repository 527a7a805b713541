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

TEST(ReprobeSchedule, ASignalBringsTheNextProbeForwardAndTheBackOffGoesOn)
{
    FakeClock clock;
    ReprobeSchedule schedule(clock);
    for (int i = 0; i < 4; ++i)
        clock.time = schedule.afterFailure();
    (void)schedule.afterFailure(); // the fifth probe failed: the next is due in five minutes
    clock.time += 1min;
    EXPECT_EQ(schedule.afterSignal(), clock.time);
    schedule.probeStarted();
    clock.time += 3s;
    EXPECT_EQ(dueIn(clock, schedule.afterFailure()), 300s);
}

// Probes brought forward by signals start at least 30 s apart; the back-off's own probe is never put off
// by a signal.
TEST(ReprobeSchedule, ProbesBroughtForwardAreThirtySecondsApart)
{
    struct Row
    {
        const char* when;
        milliseconds firstStep;
        int failures;        // probes failed, the last one now
        milliseconds signal; // after the early probe that followed
        milliseconds dueIn;
    } rows[] = {
        {"a burst", 15s, 4, 500ms, 29500ms},
        {"a signal every 20 s", 15s, 4, 20s, 10s},
        {"the spacing over", 15s, 4, 30s, 0s},
        {"the back-off's own probe first", 1s, 1, 1s, 1s},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.when);
        FakeClock clock;
        ReprobeSchedule schedule(clock, row.firstStep);
        for (int i = 0; i < row.failures; ++i)
        {
            auto due = schedule.afterFailure();
            if (i + 1 < row.failures)
                clock.time = due;
        }
        // A signal: a probe now, ahead of the back-off's, which fails at once.
        ASSERT_EQ(schedule.afterSignal(), clock.time);
        schedule.probeStarted();
        (void)schedule.afterFailure();
        clock.time += row.signal;
        EXPECT_EQ(dueIn(clock, schedule.afterSignal()), row.dueIn);
    }
}

// A timer fires a little before or after its time: whether a probe was early is what scheduled it.
TEST(ReprobeSchedule, AProbeIsEarlyWhenASignalScheduledItNotByWhenItsTimerFires)
{
    struct Row
    {
        const char* when;
        bool signal;        // a signal scheduled the probe, else the back-off
        milliseconds fires; // the timer, from the time it was given
        milliseconds dueIn; // a signal 6 s after that probe failed
    } rows[] = {
        {"the back-off's probe, its timer 1 ms early", false, -1ms, 0s},
        {"the back-off's probe, on time", false, 0ms, 0s},
        {"the back-off's probe, late", false, 2s, 0s},
        {"a signal's probe, on time", true, 0ms, 24s},
        {"a signal's probe, its timer late past the back-off's time", true, 20s, 24s},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.when);
        FakeClock clock;
        ReprobeSchedule schedule(clock);
        for (int i = 0; i < 3; ++i)
            clock.time = schedule.afterFailure();
        auto due = schedule.afterFailure(); // the fourth probe failed: the next is due in five minutes
        if (row.signal)
        {
            clock.time += 4min + 50s;
            due = schedule.afterSignal();
        }
        clock.time = due + row.fires;
        schedule.probeStarted();
        (void)schedule.afterFailure();
        clock.time += 6s;
        EXPECT_EQ(dueIn(clock, schedule.afterSignal()), row.dueIn);
    }
}

TEST(ReprobeSchedule, ARestartStartsTheBackOffAtItsFirstStep)
{
    FakeClock clock;
    ReprobeSchedule schedule(clock);
    for (int i = 0; i < 5; ++i)
        clock.time = schedule.afterFailure();
    schedule.restart();
    for (milliseconds expected : {15s, 30s, 60s, 300s})
    {
        auto due = schedule.afterFailure();
        EXPECT_EQ(dueIn(clock, due), expected);
        clock.time = due;
    }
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
