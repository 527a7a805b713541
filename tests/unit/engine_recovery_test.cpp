// The engine failures' recovery: what each process kind asks for, its diagnostic line and the bound on
// recoveries.
#include <gtest/gtest.h>

#include "engine/engine_recovery.hpp"
#include "platform/fake_clock.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;

TEST(EngineRecovery, EachProcessKindHasItsRecovery)
{
    struct Row
    {
        int kind;
        Recovery recovery;
    } rows[] = {
        {0, Recovery::NewEngine}, {1, Recovery::ReloadPage}, {2, Recovery::ReloadIfStillHung},
        {3, Recovery::None},      {4, Recovery::None},       {5, Recovery::None},
        {6, Recovery::None},      {7, Recovery::None},       {8, Recovery::None},
        {9, Recovery::None},      {10, Recovery::None},      {-1, Recovery::None},
    };
    for (const Row& row : rows)
        EXPECT_EQ(recoveryFor(row.kind), row.recovery) << "kind " << row.kind;
}

TEST(EngineRecovery, DiagnosticLinesNameKindReasonAndExitCode)
{
    EXPECT_EQ(processFailureLine(1, 3, 1), "Engine process failed: render process exited, reason crashed, "
                                           "exit code 00000001");
    EXPECT_EQ(processFailureLine(0, 0, -1073741819),
              "Engine process failed: browser process exited, reason unexpected, exit code c0000005");
    EXPECT_EQ(processFailureLine(6, std::nullopt, std::nullopt), "Engine process failed: GPU process exited");
    EXPECT_EQ(processFailureLine(2, 1, std::nullopt),
              "Engine process failed: render process unresponsive, reason unresponsive");
    // Numbers of a newer engine are written as they came.
    EXPECT_EQ(processFailureLine(12, 9, 0),
              "Engine process failed: process kind 12, reason number 9, exit code 00000000");
    EXPECT_EQ(browserExitLine(1, 4242), "Engine browser process exited: failed, process 4242");
    EXPECT_EQ(browserExitLine(0, 7), "Engine browser process exited: normal, process 7");
}

TEST(RecoveryBudget, AllowsThreeInTenMinutesThenOneMoreEachTimeAnOldOneExpires)
{
    FakeClock clock;
    RecoveryBudget budget(clock);
    EXPECT_TRUE(budget.spend());
    clock.time += 4min;
    EXPECT_TRUE(budget.spend());
    clock.time += 4min;
    EXPECT_TRUE(budget.spend());
    clock.time += 1min;
    EXPECT_FALSE(budget.spend()); // 9 minutes after the first
    EXPECT_FALSE(budget.spend()); // a refusal counts for nothing, and frees nothing
    clock.time += 1min;
    EXPECT_TRUE(budget.spend()); // the first is ten minutes old
    EXPECT_FALSE(budget.spend());
}

TEST(RecoveryBudget, FailuresSpreadOverHoursAreAllRecovered)
{
    FakeClock clock;
    RecoveryBudget budget(clock);
    for (int hour = 0; hour < 24; ++hour)
    {
        EXPECT_TRUE(budget.spend()) << hour;
        clock.time += 1h;
    }
}

} // namespace
} // namespace zkm
