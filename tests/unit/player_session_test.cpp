// The session's probes over a fake window and clock: the fallback page turning into the player, the
// network's signals, a new engine's page, and when probing stops.
#include <algorithm>
#include <gtest/gtest.h>

#include "app/player_session.hpp"
#include "app/settings.hpp"
#include "platform/fake_clock.hpp"
#include "player/fallback_page.hpp"
#include "window/fake_main_window.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;
using std::chrono::milliseconds;

class PlayerSessionTest : public ::testing::Test
{
  protected:
    std::vector<std::string> log;
    FakeWindowState state;
    FakeMainWindow window{log, state};
    FakeClock clock;
    std::vector<std::shared_ptr<ProbeOutcome>> probes;
    PlayerSession session{window,
                          [this] {
                              probes.push_back(std::make_shared<ProbeOutcome>());
                              return probes.back();
                          },
                          clock};

    // The timers given so far, by the time they are due.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> timers;
    void collect()
    {
        for (auto& [delay, action] : state.timed)
            timers.emplace_back(clock.time + delay, std::move(action));
        state.timed.clear();
    }
    // Runs the timer due first, once its time has come; the time waited.
    milliseconds runNextTimer()
    {
        collect();
        EXPECT_FALSE(timers.empty());
        if (timers.empty())
            return {};
        auto first = std::min_element(timers.begin(), timers.end(),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        auto [due, action] = std::move(*first);
        timers.erase(first);
        auto waited = std::chrono::duration_cast<milliseconds>(due - clock.time);
        clock.time = due;
        action();
        collect();
        return waited;
    }
    bool timersLeft()
    {
        collect();
        return !timers.empty();
    }
    // Runs timers until one starts a probe; the time that took.
    milliseconds untilNextProbe()
    {
        std::size_t started = probes.size();
        milliseconds waited{};
        while (probes.size() == started && timersLeft())
            waited += runNextTimer();
        EXPECT_EQ(probes.size(), started + 1);
        return waited;
    }
    // Runs what was posted to the UI thread; how many actions.
    std::size_t runPosted()
    {
        std::vector<std::function<void()>> posted = std::exchange(state.posted, {});
        for (auto& action : posted)
            action();
        return posted.size();
    }
    // The last probe answers: its delivery wakes the UI thread, which takes the outcome at once.
    void answer(bool available)
    {
        probes.back()->deliver(available);
        EXPECT_EQ(runPosted(), 1u);
    }
    std::vector<std::string> navigations() const
    {
        std::vector<std::string> found;
        for (const std::string& entry : log)
            if (entry.rfind("navigate", 0) == 0)
                found.push_back(entry);
        return found;
    }
};

TEST_F(PlayerSessionTest, TheFallbackPageProbesOnItsBackOffUntilThePlayerAnswers)
{
    session.started(false);
    EXPECT_EQ(untilNextProbe(), 15s);
    answer(false);
    EXPECT_EQ(untilNextProbe(), 30s);
    answer(false);
    EXPECT_EQ(untilNextProbe(), 60s);
    // A probe that takes its time delays nothing: the next waits from its end.
    clock.time += 10s;
    answer(false);
    EXPECT_EQ(untilNextProbe(), 300s);
    answer(true);
    EXPECT_EQ(navigations(), std::vector<std::string>{"navigate " + std::string(settings::kPlayerUrl)});
    EXPECT_FALSE(timersLeft());
    EXPECT_FALSE(session.probingAgain());
}

TEST_F(PlayerSessionTest, WithThePlayerShownNothingIsProbed)
{
    session.started(true);
    session.connectivityChanged();
    EXPECT_FALSE(timersLeft());
    EXPECT_TRUE(probes.empty());
}

TEST_F(PlayerSessionTest, ANetworkChangeProbesAtOnceAndKeepsTheBackOff)
{
    session.started(false);
    for (milliseconds step : {15s, 30s, 60s})
    {
        EXPECT_EQ(untilNextProbe(), step);
        answer(false);
    }
    collect();
    clock.time += 10s;
    // The five-minute step is brought forward, not started again from 15 s.
    session.connectivityChanged();
    EXPECT_EQ(untilNextProbe(), 0s);
    answer(false);
    EXPECT_EQ(untilNextProbe(), 300s);
}

// Signals every 20 s for an hour (a VPN, a virtual adapter, router advertisements) and a player that never
// answers: each signal is followed by a probe within 30 s, and the probes stay within the back-off's
// own (about 15 in the hour) plus one early probe per 30 s. The session makes 121; it made 360 when every
// signal started the back-off again.
TEST_F(PlayerSessionTest, SignalsEveryTwentySecondsBringProbesForwardAtMostOncePerThirtySeconds)
{
    constexpr auto kSignalEvery = 20s;
    constexpr auto kHour = std::chrono::hours(1);
    const auto start = clock.time;
    const auto end = start + kHour;
    std::vector<std::chrono::steady_clock::time_point> signals;
    std::vector<std::chrono::steady_clock::time_point> started;
    session.started(false);
    auto nextSignal = start + kSignalEvery;
    for (;;)
    {
        collect();
        auto first = std::min_element(timers.begin(), timers.end(),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        if (first != timers.end() && first->first <= nextSignal)
        {
            if (first->first > end)
                break;
            std::size_t before = probes.size();
            runNextTimer();
            if (probes.size() > before)
            {
                started.push_back(clock.time);
                answer(false);
            }
            continue;
        }
        if (nextSignal > end)
            break;
        clock.time = nextSignal;
        signals.push_back(clock.time);
        session.connectivityChanged();
        nextSignal += kSignalEvery;
    }
    EXPECT_LE(started.size(), std::size_t(15 + kHour / 30s));
    for (auto signal : signals)
    {
        bool followed = std::any_of(started.begin(), started.end(),
                                    [&](auto probe) { return probe >= signal && probe <= signal + 30s; });
        EXPECT_TRUE(followed || signal + 30s > end)
            << "no probe within 30 s of the signal at " << (signal - start) / 1s << " s";
    }
}

TEST_F(PlayerSessionTest, ANetworkChangeDuringAProbeIsFollowedByAnotherProbeRatherThanTheBackOff)
{
    session.started(false);
    EXPECT_EQ(untilNextProbe(), 15s);
    session.connectivityChanged();
    session.connectivityChanged();
    EXPECT_EQ(probes.size(), 1u); // one probe at a time
    answer(false);
    // At once, not after the 30-second step.
    EXPECT_EQ(untilNextProbe(), 0s);
}

TEST_F(PlayerSessionTest, ProbingStopsWhenThePageLeftTheFallbackPage)
{
    session.started(false);
    EXPECT_EQ(untilNextProbe(), 15s);
    state.leftProgramPage = true; // the retry link, for one
    answer(true);
    EXPECT_TRUE(navigations().empty());
    EXPECT_FALSE(session.probingAgain());
    EXPECT_FALSE(timersLeft());
}

TEST_F(PlayerSessionTest, ANewEngineShowsWhatItsOwnProbeFinds)
{
    session.started(true);
    session.engineRestarted();
    ASSERT_EQ(probes.size(), 1u);
    answer(true);
    EXPECT_EQ(navigations(), std::vector<std::string>{"navigate " + std::string(settings::kPlayerUrl)});

    // The player gone meanwhile: the fallback page, which then probes again.
    session.engineRestarted();
    answer(false);
    EXPECT_EQ(navigations().back(), "navigateToString");
    EXPECT_EQ(state.lastHtml, fallbackPage(settings::kPlayerUrl));
    EXPECT_TRUE(session.probingAgain());
    EXPECT_EQ(untilNextProbe(), 15s);
}

// Late in a session the back-off has reached its five-minute step: the fallback page of a new engine
// starts again at 15 s.
TEST_F(PlayerSessionTest, ANewEnginesFallbackPageStartsTheBackOffAtItsFirstStep)
{
    session.started(false);
    for (milliseconds step : {15s, 30s, 60s, 300s})
    {
        EXPECT_EQ(untilNextProbe(), step);
        answer(false);
    }
    session.engineRestarted();
    answer(false);
    EXPECT_EQ(navigations(), std::vector<std::string>{"navigateToString"});
    EXPECT_EQ(untilNextProbe(), 15s);
    answer(false);
    EXPECT_EQ(untilNextProbe(), 30s);
}

TEST_F(PlayerSessionTest, ANewEngineMakesTheOldPagesProbesStale)
{
    session.started(false);
    EXPECT_EQ(untilNextProbe(), 15s);
    auto healing = probes.back();
    session.engineRestarted();
    healing->deliver(true);
    probes.back()->deliver(false);
    EXPECT_EQ(runPosted(), 1u); // the old page's probe wakes nothing
    // Only the new engine's probe decides: the fallback page, once.
    EXPECT_EQ(navigations(), std::vector<std::string>{"navigateToString"});
}

} // namespace
} // namespace zkm
