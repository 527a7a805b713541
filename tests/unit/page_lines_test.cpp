// The bound on the lines a page can cause: ten a minute of each kind, then one line with the count left
// out, over a fake clock and fake window timers.
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

#include "engine/page_lines.hpp"
#include "platform/fake_clock.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;

class PageLinesTest : public ::testing::Test
{
  protected:
    FakeClock clock;
    std::vector<std::string> written;
    struct Timer
    {
        std::chrono::steady_clock::time_point due;
        std::function<void()> action;
    };
    std::vector<Timer> timers;
    std::optional<PageLines> lines{std::in_place, clock,
                                   [this](std::string_view line) { written.emplace_back(line); },
                                   [this](std::chrono::milliseconds delay, std::function<void()> action) {
                                       timers.push_back({clock.time + delay, std::move(action)});
                                   }};

    // `count` lines of a kind, numbered from `first`.
    void post(PageLine kind, int count, int first = 1)
    {
        for (int i = first; i < first + count; ++i)
            lines->write(kind, "line " + std::to_string(i));
    }
    // Moves the clock to `time`, running the timers due by then.
    void runUntil(std::chrono::steady_clock::time_point time)
    {
        std::vector<Timer> due;
        std::erase_if(timers, [&](Timer& timer) {
            if (timer.due > time)
                return false;
            due.push_back(std::move(timer));
            return true;
        });
        for (Timer& timer : due)
        {
            clock.time = timer.due;
            timer.action();
        }
        clock.time = time;
    }
    static std::vector<std::string> numbered(int first, int last)
    {
        std::vector<std::string> found;
        for (int i = first; i <= last; ++i)
            found.push_back("line " + std::to_string(i));
        return found;
    }
};

TEST_F(PageLinesTest, TenLinesAMinuteThenOneLineWithTheCountLeftOut)
{
    const auto start = clock.time;
    post(PageLine::RefusedMessage, 500);
    EXPECT_EQ(written, numbered(1, 10));
    // The count comes when the minute is over, on the window's timer.
    runUntil(start + 59s);
    EXPECT_EQ(written.size(), 10u);
    runUntil(start + 60s);
    ASSERT_EQ(written.size(), 11u);
    EXPECT_EQ(written.back(), "490 more refused web messages left out");

    // The flood going on: the next minute writes ten lines again, and counts the rest.
    written.clear();
    runUntil(start + 70s);
    post(PageLine::RefusedMessage, 12, 501);
    EXPECT_EQ(written, numbered(501, 510));
    runUntil(start + 130s);
    EXPECT_EQ(written.back(), "2 more refused web messages left out");
    EXPECT_TRUE(timers.empty());
}

TEST_F(PageLinesTest, EachKindHasItsOwnTenLinesAndItsOwnCount)
{
    struct Row
    {
        PageLine kind;
        int posted;
        std::optional<std::string> count;
    } rows[] = {
        {PageLine::RefusedMessage, 11, "1 more refused web message left out"},
        {PageLine::InvalidRequest, 3000, "2990 more invalid RPC messages left out"},
        {PageLine::RefusedNewWindow, 25, "15 more refused new windows left out"},
        // Media reports refused are not page function requests: a player's bad reports neither crowd
        // out the invalid requests' lines nor read as them.
        {PageLine::RefusedMediaReport, 12, "2 more refused media reports left out"},
    };
    for (const Row& row : rows)
        post(row.kind, row.posted);
    EXPECT_EQ(written.size(), 40u);
    written.clear();
    runUntil(clock.time + 60s);
    for (const Row& row : rows)
        EXPECT_NE(std::find(written.begin(), written.end(), *row.count), written.end()) << *row.count;
    EXPECT_EQ(written.size(), 4u);
    EXPECT_EQ(leftOutLine(PageLine::RefusedMediaReport, 1), "1 more refused media report left out");
}

TEST_F(PageLinesTest, AMinuteThatLeftNothingOutEndsWithoutALine)
{
    post(PageLine::InvalidRequest, 10);
    EXPECT_TRUE(timers.empty());
    clock.time += 61s;
    post(PageLine::InvalidRequest, 10, 11);
    EXPECT_EQ(written, numbered(1, 20));
    lines.reset();
    EXPECT_EQ(written.size(), 20u);
}

TEST_F(PageLinesTest, TheCountIsWrittenBeforeTheNextLineWhenTheTimerIsLate)
{
    post(PageLine::RefusedNewWindow, 15);
    timers.clear(); // lost: the window could not set it
    clock.time += 90s;
    post(PageLine::RefusedNewWindow, 1, 16);
    std::vector<std::string> expected = numbered(1, 10);
    expected.push_back("5 more refused new windows left out");
    expected.push_back("line 16");
    EXPECT_EQ(written, expected);
}

TEST_F(PageLinesTest, AnEarlierMinutesTimerEndsNothingOfALaterOne)
{
    const auto start = clock.time;
    post(PageLine::RefusedMessage, 12);
    // Its timer is late: the next line ends that minute and starts another, which leaves out again.
    auto late = std::move(timers);
    timers.clear();
    clock.time = start + 61s;
    post(PageLine::RefusedMessage, 12, 13);
    written.clear();
    clock.time = start + 62s;
    late.front().action();
    EXPECT_TRUE(written.empty());
    runUntil(start + 121s);
    EXPECT_EQ(written, std::vector<std::string>{"2 more refused web messages left out"});
}

TEST_F(PageLinesTest, TheCountOfAMinuteUnderWayIsWrittenAtTheEnd)
{
    post(PageLine::InvalidRequest, 14);
    post(PageLine::RefusedMessage, 3);
    written.clear();
    lines.reset();
    EXPECT_EQ(written, std::vector<std::string>{"4 more invalid RPC messages left out"});
}

} // namespace
} // namespace zkm
