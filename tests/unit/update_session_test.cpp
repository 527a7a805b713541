// The update check over the session: timers only once the player shows, one check at a time, its lines
// written on the UI thread, the next a day later; an unsigned program says so once and asks no more.
#include <gtest/gtest.h>

#include "app/update_session.hpp"
#include "platform/fake_clock.hpp"
#include "window/fake_main_window.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;

struct Fixture
{
    std::vector<std::string> log;
    FakeWindowState state;
    FakeMainWindow window{log, state};
    FakeClock clock;
    std::vector<std::shared_ptr<UpdateCheckRun>> runs;
    std::vector<std::string> lines;

    std::unique_ptr<UpdateSession> session()
    {
        return std::make_unique<UpdateSession>(
            window, clock,
            [this] {
                runs.push_back(std::make_shared<UpdateCheckRun>());
                return runs.back();
            },
            [this](std::string_view line) { lines.emplace_back(line); }, 7min);
    }
    // Runs the timers given so far whose time has come, as the window loop would, and then what they
    // posted.
    void runDue(std::chrono::milliseconds elapsed)
    {
        clock.time += elapsed;
        auto timed = std::exchange(state.timed, {});
        for (auto& [delay, action] : timed)
            if (delay <= elapsed)
                action();
            else
                state.timed.emplace_back(delay - elapsed, std::move(action));
        runPosted();
    }
    void runPosted()
    {
        auto posted = std::exchange(state.posted, {});
        for (auto& action : posted)
            action();
    }
};

UpdateCheckResult found(std::vector<std::string> lines)
{
    UpdateCheckResult result;
    result.outcome.lines = std::move(lines);
    return result;
}

TEST(UpdateSession, ChecksOnceThePlayerHasShownThenEveryDay)
{
    Fixture f;
    auto session = f.session();
    EXPECT_TRUE(f.state.timed.empty());
    session->pageShown(true);
    ASSERT_EQ(f.state.timed.size(), 1u);
    EXPECT_EQ(f.state.timed[0].first, 7min);
    f.runDue(7min - 1ms);
    EXPECT_TRUE(f.runs.empty());
    f.runDue(1ms);
    ASSERT_EQ(f.runs.size(), 1u);
    EXPECT_TRUE(session->checking());
    // While it runs, what the window shows changes nothing.
    session->pageShown(false);
    session->pageShown(true);
    EXPECT_TRUE(f.state.timed.empty());

    // The delivery wakes the UI thread, which writes the lines there.
    f.runs[0]->deliver(found({"Update: ignored x: version 1.0.1 is not higher than this program's 1.0.1.0"}));
    EXPECT_TRUE(f.lines.empty());
    f.runPosted();
    EXPECT_EQ(f.lines, std::vector<std::string>{
                           "Update: ignored x: version 1.0.1 is not higher than this program's 1.0.1.0"});
    ASSERT_EQ(f.state.timed.size(), 1u);
    EXPECT_EQ(f.state.timed[0].first, 24h);
    f.runDue(24h);
    EXPECT_EQ(f.runs.size(), 2u);
}

TEST(UpdateSession, TheGuidancePageCallsTheFirstCheckOff)
{
    Fixture f;
    auto session = f.session();
    session->pageShown(false);
    EXPECT_TRUE(f.state.timed.empty());
    session->pageShown(true);
    f.runDue(5min);
    session->pageShown(false); // the server went away: the earlier timer finds another number
    f.runDue(10min);
    EXPECT_TRUE(f.runs.empty());
    session->pageShown(true);
    f.runDue(7min);
    EXPECT_EQ(f.runs.size(), 1u);
}

TEST(UpdateSession, AnUnsignedProgramSaysSoOnceAndNeverAsksAgain)
{
    Fixture f;
    auto session = f.session();
    session->pageShown(true);
    f.runDue(7min);
    ASSERT_EQ(f.runs.size(), 1u);
    UpdateCheckResult unsignedProgram;
    unsignedProgram.programUnsigned = true;
    f.runs[0]->deliver(unsignedProgram);
    f.runPosted();
    EXPECT_EQ(f.lines,
              std::vector<std::string>{"Update: this program is not signed: it never updates itself"});
    EXPECT_TRUE(session->stopped());
    EXPECT_TRUE(f.state.timed.empty());
    session->pageShown(false);
    session->pageShown(true);
    f.runDue(48h);
    EXPECT_EQ(f.runs.size(), 1u);
    EXPECT_EQ(f.lines.size(), 1u);
}

TEST(UpdateSession, ACheckEndingAfterTheSessionTouchesNothing)
{
    Fixture f;
    auto session = f.session();
    session->pageShown(true);
    f.runDue(7min);
    ASSERT_EQ(f.runs.size(), 1u);
    session.reset();
    f.runs[0]->deliver(found({"Update: late"}));
    EXPECT_TRUE(f.state.posted.empty());
    EXPECT_TRUE(f.lines.empty());
}

} // namespace
} // namespace zkm
