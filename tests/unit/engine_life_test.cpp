// The engine's life as a table: from each state, each event of the engine and of the window gives one new
// state and the actions the Windows side carries out. Engines are numbered from 1; the window always
// shows engine 1 at start-up and engine 2 after its first loss.
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

#include "engine/engine_life.hpp"
#include "platform/fake_clock.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;
using Kind = EngineEventKind;
using State = EngineState;

constexpr int kBrowser = 0;
constexpr int kRenderer = 1;
constexpr int kUnresponsive = 2;
constexpr int kGpu = 6;

EngineEvent event(Kind kind, EngineId engine = 0, int processKind = 0, bool reportsExit = false)
{
    return EngineEvent{kind, engine, processKind, reportsExit};
}

constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005u);

// An engine's start that failed with `result`.
EngineEvent failure(Kind kind, EngineId engine, std::int32_t result = kAccessDenied)
{
    EngineEvent failed{kind, engine};
    failed.result = result;
    return failed;
}

// Where each row starts: the events that lead there from the window's opening.
enum class From
{
    Starting,          // engine 1 asked for
    StartingCreated,   // engine 1's environment created, its controller asked for
    Ready,             // engine 1 shows the page, its exit reported by the engine
    ReadyNoExitReport, // the same, with an engine too old to report its browser's exit
    AwaitingExit,      // engine 1's browser lost, its exit report awaited
    Restarting,        // engine 2 asked for after engine 1's exit report
    RestartingCreated, // engine 2's environment created
    RestartPause,      // engine 2's controller failed: engine 3 waits for the pause's end
    ReadyAgain,        // engine 2 shows the page
    Closing,           // the window closes while engine 2 is asked for
    GaveUp,
    Failed,
};

struct Lived
{
    FakeClock clock;
    EngineLife life{clock};
};

void reach(Lived& lived, From from)
{
    EngineLife& life = lived.life;
    life.open();
    life.handle(event(Kind::LoadAsked));
    if (from == From::Starting)
        return;
    life.handle(event(Kind::EnvironmentCreated, 1, 0, from != From::ReadyNoExitReport));
    if (from == From::StartingCreated)
        return;
    if (from == From::Failed)
    {
        life.handle(event(Kind::ControllerFailed, 1));
        return;
    }
    life.handle(event(Kind::ControllerCreated, 1));
    if (from == From::Ready || from == From::ReadyNoExitReport)
        return;
    if (from == From::GaveUp)
    {
        for (int i = 0; i < 4; ++i)
            life.handle(event(Kind::ProcessFailed, 1, kRenderer));
        return;
    }
    life.handle(event(Kind::ProcessFailed, 1, kBrowser));
    if (from == From::AwaitingExit)
        return;
    life.handle(event(Kind::BrowserExited, 1));
    if (from == From::Restarting)
        return;
    if (from == From::Closing)
    {
        life.handle(event(Kind::WindowClosing));
        return;
    }
    life.handle(event(Kind::EnvironmentCreated, 2, 0, true));
    if (from == From::RestartingCreated)
        return;
    if (from == From::RestartPause)
    {
        life.handle(failure(Kind::ControllerFailed, 2));
        return;
    }
    life.handle(event(Kind::ControllerCreated, 2));
}

struct Row
{
    From from;
    EngineEvent happens;
    State state;
    unsigned actions;
    EngineId forget = 0;
    EngineId start = 0;
};

std::string show(From from)
{
    constexpr const char* kNames[] = {"Starting",          "StartingCreated", "Ready",
                                      "ReadyNoExitReport", "AwaitingExit",    "Restarting",
                                      "RestartingCreated", "RestartPause",    "ReadyAgain",
                                      "Closing",           "GaveUp",          "Failed"};
    return kNames[static_cast<int>(from)];
}

void check(const Row& row)
{
    Lived lived;
    reach(lived, row.from);
    SCOPED_TRACE("from " + show(row.from) + " (" + engineStateName(lived.life.state()) + "), event " +
                 std::to_string(static_cast<int>(row.happens.kind)) + " of engine " +
                 std::to_string(row.happens.engine));
    EngineDecision decision = lived.life.handle(row.happens);
    EXPECT_EQ(engineStateName(decision.state), engineStateName(row.state));
    EXPECT_EQ(engineStateName(lived.life.state()), engineStateName(row.state));
    EXPECT_EQ(engineActionNames(decision.actions), engineActionNames(row.actions));
    EXPECT_EQ(decision.forget, row.forget);
    EXPECT_EQ(decision.start, row.start);
}

TEST(EngineLife, TheFirstEngineStartsBecomesReadyOrEndsTheProgram)
{
    Lived lived;
    EngineDecision opened = lived.life.open();
    EXPECT_EQ(opened.state, State::Starting);
    EXPECT_EQ(engineActionNames(opened.actions), "StartEngine");
    EXPECT_EQ(opened.start, 1u);

    const Row rows[] = {
        {From::Starting, event(Kind::EnvironmentCreated, 1, 0, true), State::Starting,
         WatchExit | CreateController},
        {From::Starting, event(Kind::EnvironmentCreated, 1, 0, false), State::Starting, CreateController},
        {From::Starting, failure(Kind::EnvironmentFailed, 1), State::Failed, WriteFailureLine | FailStartup},
        // The loader would not ask: nothing to end, the program tells it.
        {From::Starting, event(Kind::RequestRefused, 1), State::Failed, 0},
        // A page asked for while the engine starts comes once it is ready.
        {From::StartingCreated, event(Kind::ControllerCreated, 1), State::Ready, LoadPage},
        {From::StartingCreated, failure(Kind::ControllerFailed, 1), State::Failed,
         WriteFailureLine | FailStartup},
        // The first engine is not asked for again, whatever its failure.
        {From::StartingCreated, failure(Kind::ControllerFailed, 1, kEngineInvalidState), State::Failed,
         WriteFailureLine | FailStartup},
        {From::Ready, event(Kind::ConfigureFailed, 1), State::Failed, WriteFailureLine | FailStartup},
        // Closing while the controller is created: its completion with E_ABORT inside the window's
        // destruction is the close, not an engine failure.
        {From::StartingCreated, event(Kind::WindowClosing), State::Closing, 0},
        {From::Starting, event(Kind::WindowClosing), State::Closing, 0},
        // An exit report of the engine still starting: its completion tells.
        {From::StartingCreated, event(Kind::BrowserExited, 1), State::Starting, 0},
    };
    for (const Row& row : rows)
        check(row);
}

TEST(EngineLife, ClosingIsClosingWhateverTheEngineStillReports)
{
    const Row rows[] = {
        {From::Closing, event(Kind::ControllerFailed, 2), State::Closing, 0},
        {From::Closing, event(Kind::EnvironmentFailed, 2), State::Closing, 0},
        {From::Closing, event(Kind::EnvironmentCreated, 2, 0, true), State::Closing, 0},
        // A controller that completes anyway is closed at once.
        {From::Closing, event(Kind::ControllerCreated, 2), State::Closing, CloseLateController},
        {From::Closing, event(Kind::BrowserExited, 2), State::Closing, 0},
        // A process failure still has its line, but for a hang's repeated reports.
        {From::Closing, event(Kind::ProcessFailed, 2, kBrowser), State::Closing, WriteFailureLine},
        {From::Closing, event(Kind::ProcessFailed, 2, kUnresponsive), State::Closing, 0},
        {From::Closing, event(Kind::ExitWaitOver), State::Closing, 0},
        {From::Closing, event(Kind::LoadAsked), State::Closing, 0},
        // The wait for an exit report ends with the window, and its registration goes.
        {From::AwaitingExit, event(Kind::WindowClosing), State::Closing, StopExitWait | ForgetExitWatch, 1},
        {From::Ready, event(Kind::WindowClosing), State::Closing, 0},
        {From::RestartingCreated, event(Kind::WindowClosing), State::Closing, 0},
        // The pause's end then finds the window closing.
        {From::RestartPause, event(Kind::WindowClosing), State::Closing, 0},
        // Giving up closes the window: it stays given up.
        {From::GaveUp, event(Kind::WindowClosing), State::GaveUp, 0},
        {From::GaveUp, event(Kind::ProcessFailed, 1, kRenderer), State::GaveUp, WriteFailureLine},
        {From::GaveUp, event(Kind::ControllerCreated, 2), State::GaveUp, CloseLateController},
        {From::Failed, event(Kind::WindowClosing), State::Failed, 0},
    };
    for (const Row& row : rows)
        check(row);
}

TEST(EngineLife, EachProcessFailureHasItsRecovery)
{
    const Row rows[] = {
        // The browser is gone: a new engine, once the old one's processes have ended.
        {From::Ready, event(Kind::ProcessFailed, 1, kBrowser), State::AwaitingExit,
         WriteFailureLine | ReleaseEngine | WaitForExit},
        // An engine that never reports the exit: a new one at once.
        {From::ReadyNoExitReport, event(Kind::ProcessFailed, 1, kBrowser), State::Restarting,
         WriteFailureLine | ReleaseEngine | StartEngine, 0, 2},
        {From::Ready, event(Kind::ProcessFailed, 1, kRenderer), State::Ready, WriteFailureLine | ReloadPage},
        // One report of a hang reloads nothing yet: it writes the hang's first line.
        {From::Ready, event(Kind::ProcessFailed, 1, kUnresponsive), State::Ready, WriteFailureLine},
        {From::Ready, event(Kind::ProcessFailed, 1, kGpu), State::Ready, WriteFailureLine},
        {From::Ready, event(Kind::ProcessFailed, 1, 42), State::Ready, WriteFailureLine},
        // The engine's browser exits without a failure reported to the web view: lost all the same.
        {From::Ready, event(Kind::BrowserExited, 1), State::Restarting,
         ReleaseEngine | ForgetExitWatch | StartEngine, 1, 2},
        // Failures of an engine that is gone change nothing; but for a hang's, their lines are written.
        {From::ReadyAgain, event(Kind::ProcessFailed, 1, kBrowser), State::Ready, WriteFailureLine},
        {From::ReadyAgain, event(Kind::ProcessFailed, 1, kRenderer), State::Ready, WriteFailureLine},
        {From::ReadyAgain, event(Kind::ProcessFailed, 1, kUnresponsive), State::Ready, 0},
        {From::AwaitingExit, event(Kind::ProcessFailed, 1, kRenderer), State::AwaitingExit, WriteFailureLine},
        {From::RestartPause, event(Kind::ProcessFailed, 2, kBrowser), State::RestartPause, WriteFailureLine},
    };
    for (const Row& row : rows)
        check(row);
}

TEST(EngineLife, ExitReportsCountOnlyFromTheEngineConcerned)
{
    const Row rows[] = {
        // The awaited report: the new engine starts, the old registration goes.
        {From::AwaitingExit, event(Kind::BrowserExited, 1), State::Restarting,
         StopExitWait | ForgetExitWatch | StartEngine, 1, 2},
        // No report in time: the new engine starts anyway, and a late report is no longer wanted.
        {From::AwaitingExit, event(Kind::ExitWaitOver), State::Restarting, ForgetExitWatch | StartEngine, 1,
         2},
        // A report of an earlier engine, late, when the new engine is ready: nothing changes.
        {From::ReadyAgain, event(Kind::BrowserExited, 1), State::Ready, ForgetExitWatch, 1},
        {From::RestartingCreated, event(Kind::BrowserExited, 1), State::Restarting, ForgetExitWatch, 1},
        // A report that names no engine of ours.
        {From::ReadyAgain, event(Kind::BrowserExited, 0), State::Ready, 0},
        // The new engine's own exit once ready is its loss.
        {From::ReadyAgain, event(Kind::BrowserExited, 2), State::Restarting,
         ReleaseEngine | ForgetExitWatch | StartEngine, 2, 3},
        // A wait that ran out after the report came does nothing.
        {From::Restarting, event(Kind::ExitWaitOver), State::Restarting, 0},
        {From::ReadyAgain, event(Kind::ExitWaitOver), State::Ready, 0},
    };
    for (const Row& row : rows)
        check(row);
}

TEST(EngineLife, ANewEngineIsConfiguredAndShowsThePageOrGivesUp)
{
    const Row rows[] = {
        {From::Restarting, event(Kind::EnvironmentCreated, 2, 0, true), State::Restarting,
         WatchExit | CreateController},
        // As at start-up: settings, document scripts, size, then the page it showed.
        {From::RestartingCreated, event(Kind::ControllerCreated, 2), State::Ready, Configure | LoadPage},
        // Completions of the lost engine are dropped; a controller of it is closed, not the engine
        // being started.
        {From::RestartingCreated, event(Kind::ControllerCreated, 1), State::Restarting, CloseLateController},
        {From::RestartingCreated, failure(Kind::ControllerFailed, 1), State::Restarting, 0},
        {From::Restarting, event(Kind::EnvironmentCreated, 1, 0, true), State::Restarting, 0},
        // A new engine that fails to start: another, from a new environment, after a pause.
        {From::Restarting, failure(Kind::EnvironmentFailed, 2), State::RestartPause,
         WriteFailureLine | ReleaseEngine | PauseBeforeRestart},
        {From::RestartingCreated, failure(Kind::ControllerFailed, 2), State::RestartPause,
         WriteFailureLine | ForgetExitWatch | ReleaseEngine | PauseBeforeRestart, 2},
        // ... unless the engine says its state forbids it, as it documents.
        {From::Restarting, failure(Kind::EnvironmentFailed, 2, kEngineInvalidState), State::GaveUp,
         WriteFailureLine | ReleaseEngine | CloseWindow},
        {From::RestartingCreated, failure(Kind::ControllerFailed, 2, kEngineInvalidState), State::GaveUp,
         WriteFailureLine | ForgetExitWatch | ReleaseEngine | CloseWindow, 2},
        // A loader that would not even ask, and settings that fail, are not tried again.
        {From::Restarting, event(Kind::RequestRefused, 2), State::GaveUp, ReleaseEngine | CloseWindow},
        {From::ReadyAgain, event(Kind::ConfigureFailed, 2), State::GaveUp,
         WriteFailureLine | ReleaseEngine | ForgetExitWatch | CloseWindow, 2},
        // The pause's end asks for the next engine; nothing of the failed one counts meanwhile.
        {From::RestartPause, event(Kind::RestartPauseOver), State::Restarting, StartEngine, 0, 3},
        {From::RestartPause, event(Kind::ControllerCreated, 2), State::RestartPause, CloseLateController},
        {From::RestartPause, event(Kind::EnvironmentCreated, 2, 0, true), State::RestartPause, 0},
        {From::RestartPause, failure(Kind::ControllerFailed, 2), State::RestartPause, 0},
        {From::RestartPause, event(Kind::BrowserExited, 2), State::RestartPause, ForgetExitWatch, 2},
        {From::RestartPause, event(Kind::ExitWaitOver), State::RestartPause, 0},
        {From::RestartPause, event(Kind::LoadAsked), State::RestartPause, 0},
        // A pause's end that comes late does nothing.
        {From::ReadyAgain, event(Kind::RestartPauseOver), State::Ready, 0},
        {From::Restarting, event(Kind::RestartPauseOver), State::Restarting, 0},
        // A page asked for meanwhile waits for the engine.
        {From::Restarting, event(Kind::LoadAsked), State::Restarting, 0},
        {From::ReadyAgain, event(Kind::LoadAsked), State::Ready, LoadPage},
    };
    for (const Row& row : rows)
        check(row);
}

// One browser loss, then new engines that fail to start: each is one more recovery, from a new
// environment after a pause, until the budget is spent.
TEST(EngineLife, AFailedStartOfANewEngineIsOneMoreRecoveryWhileTheBudgetLasts)
{
    Lived lived;
    reach(lived, From::Ready);
    EngineLife& life = lived.life;
    life.handle(event(Kind::ProcessFailed, 1, kBrowser)); // the first recovery
    EXPECT_EQ(life.handle(event(Kind::BrowserExited, 1)).start, 2u);

    life.handle(event(Kind::EnvironmentCreated, 2, 0, true));
    EngineDecision paused = life.handle(failure(Kind::ControllerFailed, 2)); // the second
    EXPECT_EQ(paused.state, State::RestartPause);
    EXPECT_TRUE(paused.has(PauseBeforeRestart));
    EXPECT_EQ(paused.pause, kRestartPause);
    EXPECT_EQ(paused.forget, 2u);
    EXPECT_EQ(life.engine(), 0u);
    lived.clock.time += kRestartPause;
    EngineDecision next = life.handle(event(Kind::RestartPauseOver));
    EXPECT_EQ(engineActionNames(next.actions), "StartEngine");
    EXPECT_EQ(next.start, 3u);

    // One that starts after all shows the page, as after any loss.
    {
        Lived other;
        reach(other, From::RestartPause);
        other.life.handle(event(Kind::RestartPauseOver));
        other.life.handle(event(Kind::EnvironmentCreated, 3, 0, false));
        EngineDecision ready = other.life.handle(event(Kind::ControllerCreated, 3));
        EXPECT_EQ(ready.state, State::Ready);
        EXPECT_EQ(engineActionNames(ready.actions), "Configure LoadPage");
    }

    EXPECT_EQ(life.handle(failure(Kind::EnvironmentFailed, 3)).state, State::RestartPause); // the third
    lived.clock.time += kRestartPause;
    EXPECT_EQ(life.handle(event(Kind::RestartPauseOver)).start, 4u);
    // The budget is spent: the window gives up, as it does beyond it for any recovery.
    EngineDecision last = life.handle(failure(Kind::EnvironmentFailed, 4));
    EXPECT_EQ(last.state, State::GaveUp);
    EXPECT_EQ(engineActionNames(last.actions), "WriteFailureLine ReleaseEngine CloseWindow");
}

TEST(EngineLife, WithADeciderTheNewEngineWaitsForThePageItIsGiven)
{
    FakeClock clock;
    EngineLife life(clock, EngineLifeSettings{kRecoveryLimit, false});
    life.open();
    life.handle(event(Kind::EnvironmentCreated, 1, 0, false));
    life.handle(event(Kind::ControllerCreated, 1));
    EXPECT_TRUE(life.handle(event(Kind::LoadAsked)).has(LoadPage));
    life.handle(event(Kind::ProcessFailed, 1, kBrowser));
    life.handle(event(Kind::EnvironmentCreated, 2, 0, false));
    EXPECT_EQ(engineActionNames(life.handle(event(Kind::ControllerCreated, 2)).actions), "Configure");
    // The decider's page comes once it is asked for.
    EXPECT_EQ(engineActionNames(life.handle(event(Kind::LoadAsked)).actions), "LoadPage");
}

TEST(EngineLife, RecoveriesAreBoundedThenTheWindowGivesUp)
{
    Lived lived;
    reach(lived, From::Ready);
    EngineLife& life = lived.life;
    for (int i = 0; i < kRecoveryLimit; ++i)
        EXPECT_EQ(engineActionNames(life.handle(event(Kind::ProcessFailed, 1, kRenderer)).actions),
                  "WriteFailureLine ReloadPage");
    EngineDecision last = life.handle(event(Kind::ProcessFailed, 1, kRenderer));
    EXPECT_EQ(last.state, State::GaveUp);
    EXPECT_EQ(engineActionNames(last.actions), "WriteFailureLine ForgetExitWatch ReleaseEngine CloseWindow");
    EXPECT_EQ(last.forget, 1u);

    // A lifted limit for measurements: many recoveries, each of a new engine's own.
    FakeClock clock;
    EngineLife lifted(clock, EngineLifeSettings{100, true});
    lifted.open();
    for (EngineId engine = 1; engine <= 60; ++engine)
    {
        lifted.handle(event(Kind::EnvironmentCreated, engine, 0, true));
        ASSERT_EQ(lifted.handle(event(Kind::ControllerCreated, engine)).state, State::Ready);
        ASSERT_EQ(lifted.handle(event(Kind::ProcessFailed, engine, kBrowser)).state, State::AwaitingExit);
        EngineDecision next = lifted.handle(event(Kind::BrowserExited, engine));
        ASSERT_EQ(next.start, engine + 1);
    }

    // The test setting that lifts it: a whole number, never below the limit, at most 1000.
    struct LimitRow
    {
        std::optional<std::string> setting;
        int limit;
    } limitRows[] = {
        {std::nullopt, kRecoveryLimit}, {"", kRecoveryLimit},   {"100", 100},
        {"1", kRecoveryLimit},          {"5000", 1000},         {"-4", kRecoveryLimit},
        {"7x", kRecoveryLimit},         {" 7", kRecoveryLimit},
    };
    for (const LimitRow& row : limitRows)
        EXPECT_EQ(recoveryLimit(row.setting), row.limit) << row.setting.value_or("(unset)");
}

// The engine repeats its unresponsive report every few seconds while the renderer hangs.
struct Hang
{
    std::chrono::seconds at;
    std::chrono::seconds length;
};

struct HangOutcome
{
    std::vector<int> reloads; // the times (from the first report) at which the page reloads
    int lines = 0;            // the reports that write their line
    bool gaveUp = false;

    friend bool operator==(const HangOutcome&, const HangOutcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const HangOutcome& outcome)
{
    out << "reloads at";
    for (int t : outcome.reloads)
        out << " " << t;
    return out << ", " << outcome.lines << " lines" << (outcome.gaveUp ? ", gave up" : "");
}

// Reports every `every` through each hang.
HangOutcome hangsFor(const std::vector<Hang>& hangs, std::chrono::seconds every = 5s)
{
    Lived lived;
    reach(lived, From::Ready);
    auto start = lived.clock.time;
    HangOutcome outcome;
    for (const Hang& hang : hangs)
    {
        for (auto t = hang.at; t <= hang.at + hang.length; t += every)
        {
            lived.clock.time = start + t;
            EngineDecision decision = lived.life.handle(event(Kind::ProcessFailed, 1, kUnresponsive));
            if (decision.has(WriteFailureLine))
                ++outcome.lines;
            if (decision.state == State::GaveUp)
            {
                outcome.gaveUp = true;
                return outcome;
            }
            if (decision.has(ReloadPage))
                outcome.reloads.push_back(static_cast<int>(t.count()));
        }
    }
    return outcome;
}

// Hangs of `length` every `period`, `count` of them.
std::vector<Hang> repeated(int count, std::chrono::seconds period, std::chrono::seconds length)
{
    std::vector<Hang> hangs;
    for (int i = 0; i < count; ++i)
        hangs.push_back({period * i, length});
    return hangs;
}

TEST(EngineLife, AHangReloadsOnceOneRunOfReportsHasLastedThirtySeconds)
{
    struct HangRow
    {
        const char* what;
        std::vector<Hang> hangs;
        HangOutcome outcome;
    } rows[] = {
        // Short hangs with answers between them never add up, however many; each writes one line.
        {"short hangs", repeated(20, 50s, 20s), {{}, 20, false}},
        // Reports a little late (a loaded machine) are still one hang.
        {"late reports", {{0s, 10s}, {22s, 10s}}, {{32}, 2, false}},
        // One long hang: a reload at 30 s costs nothing; the same hang going on after it is a recovery
        // like any other, until the budget is spent. A line when it starts and one at each reload.
        {"one long hang", {{0s, 600s}}, {{30, 60, 90, 120}, 6, true}},
        // A page that hangs again after every load: the free reload is the first in ten minutes, the
        // others are recoveries, and the window gives up instead of reloading every 55 s for ever.
        {"a hang after every load", repeated(100, 55s, 35s), {{30, 85, 140, 195}, 10, true}},
        // Hangs ten minutes apart: each reload is the free one of its ten minutes.
        {"hangs ten minutes apart", repeated(5, 600s, 35s), {{30, 630, 1230, 1830, 2430}, 10, false}},
        // A page that blocks 25 s of every 41 is never reloaded, and writes one line a hang, not one a
        // report.
        {"blocking 25 s of every 41", repeated(200, 41s, 25s), {{}, 200, false}},
    };
    for (const HangRow& row : rows)
        EXPECT_EQ(hangsFor(row.hangs), row.outcome) << row.what;
}

} // namespace
} // namespace zkm
