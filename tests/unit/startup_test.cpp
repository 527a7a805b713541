// The start-up sequence over a fake platform: the order of the steps, each notice and the exit status.
#include <algorithm>
#include <gtest/gtest.h>

#include "app/fake_startup_platform.hpp"
#include "app/settings.hpp"
#include "page/page_scripts.hpp"
#include "player/fallback_page.hpp"

namespace zkm
{
namespace
{

using Log = std::vector<std::string>;

const std::string kPlayerUrl(settings::kPlayerUrl);
const std::string kDataFolder = "C:\\Users\\ana\\AppData\\Local\\ZORVEK-KALMIRO-MUSIC";

FakeStartupPlatform platformWithAppData()
{
    FakeStartupPlatform platform;
    platform.environment["LOCALAPPDATA"] = "C:\\Users\\ana\\AppData\\Local";
    return platform;
}

TEST(Startup, RunsEveryStepInOrderAndEndsWithStatusZero)
{
    FakeStartupPlatform platform = platformWithAppData();
    EXPECT_EQ(runStartup(platform), 0);
    Log expected = {
        "initialiseCom",
        "environmentVariable LOCALAPPDATA",
        "createFolders " + kDataFolder,
        "checkRuntime",
        "openMainWindow",
        "startProbe " + kPlayerUrl,
        "setMinimumSize 900x640",
        "setTitle ZORVEK KALMIRO MUSIC \xC2\xB7 1.0.1",
        "registerPageFunction zorvekOpenExternal",
        "handNewWindowsTo",
        "addDocumentScript",
        "waitUntil",
        "navigate " + kPlayerUrl,
        "environmentVariable ZKM_REPROBE_FIRST_SECONDS",
        "onEngineRestart",
        "onConnectivityChange",
        "startUpdates",
        "runLoop",
        "windowClosed",
        "requestClose",
    };
    EXPECT_EQ(platform.log, expected);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_TRUE(platform.diagnostics.empty());
}

TEST(Startup, OpensTheMainWindowWithItsSettings)
{
    FakeStartupPlatform platform = platformWithAppData();
    (void)runStartup(platform);
    const WindowSettings& s = platform.windowSettings;
    EXPECT_EQ(s.title, "ZORVEK KALMIRO MUSIC");
    EXPECT_EQ(s.width, 1366);
    EXPECT_EQ(s.height, 850);
    EXPECT_TRUE(s.centre);
    EXPECT_TRUE(s.focusOnActivation);
    EXPECT_FALSE(s.developerMode);
    EXPECT_EQ(s.iconResource, 1);
    EXPECT_EQ(s.engineDataFolder, kDataFolder + "\\WebView2");
    EXPECT_EQ(s.pageOrigin, settings::kPlayerOrigin);
}

TEST(Startup, WithoutLocalAppDataUsesFoldersRelativeToTheCurrentDirectory)
{
    for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("")})
    {
        FakeStartupPlatform platform;
        if (value)
            platform.environment["LOCALAPPDATA"] = *value;
        (void)runStartup(platform);
        EXPECT_EQ(platform.log.at(2), "createFolders ZORVEK-KALMIRO-MUSIC");
        EXPECT_EQ(platform.windowSettings.engineDataFolder, "ZORVEK-KALMIRO-MUSIC\\WebView2");
    }
}

TEST(Startup, AFailedComInitialisationIsReportedAndStartUpGoesOn)
{
    FakeStartupPlatform platform = platformWithAppData();
    platform.comResult = 0x8001010E;
    EXPECT_EQ(runStartup(platform), 0);
    EXPECT_EQ(platform.diagnostics, Log{"Warning: CoInitializeEx call failed: E=8001010e"});
    EXPECT_EQ(platform.log.back(), "requestClose");
}

TEST(Startup, AlreadyInitialisedComIsNoFailure)
{
    FakeStartupPlatform platform = platformWithAppData();
    platform.comResult = 1; // S_FALSE
    (void)runStartup(platform);
    EXPECT_TRUE(platform.diagnostics.empty());
}

TEST(Startup, ShowsTheFallbackPageWhenThePlayerDoesNotAnswer)
{
    FakeStartupPlatform platform = platformWithAppData();
    platform.playerAvailable = false;
    (void)runStartup(platform);
    EXPECT_EQ(platform.log.at(12), "navigateToString");
    EXPECT_EQ(platform.window.lastHtml, fallbackPage(settings::kPlayerUrl));
}

TEST(Startup, AnEngineThatKeepsFailingEndsWithItsNoticeAndStatusZero)
{
    FakeStartupPlatform platform = platformWithAppData();
    platform.window.onRunLoop = [&] { platform.window.engineGaveUp = true; };
    EXPECT_EQ(runStartup(platform), 0);
    Log tail(platform.log.end() - 4, platform.log.end());
    EXPECT_EQ(tail, (Log{"runLoop", "destroyNow", "information", "requestClose"}));
    EXPECT_EQ(platform.messages, Log{std::string(kEngineFailingNotice.text)});
}

// The update check is the session's: no timer before the first page is shown, then one for the first
// check once the player shows; the guidance page arms none.
TEST(Startup, TheUpdateCheckWaitsForThePlayerShownAfterStartUp)
{
    for (bool player : {true, false})
    {
        SCOPED_TRACE(player ? "the player" : "the guidance page");
        FakeStartupPlatform platform = platformWithAppData();
        platform.updates = true;
        platform.playerAvailable = player;
        std::vector<std::chrono::milliseconds> timers;
        platform.window.onRunLoop = [&] {
            for (const auto& timer : platform.window.timed)
                timers.push_back(timer.first);
        };
        EXPECT_EQ(runStartup(platform), 0);
        if (player)
            EXPECT_EQ(timers, std::vector<std::chrono::milliseconds>{std::chrono::minutes(7)});
        else
            // The fallback page's re-probe only.
            EXPECT_EQ(timers, std::vector<std::chrono::milliseconds>{std::chrono::seconds(15)});
        EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "startUpdateCheck"), 0);
    }
}

TEST(Startup, TheFallbackPageProbesAgainOnTheTestSettingsStep)
{
    FakeStartupPlatform platform = platformWithAppData();
    platform.playerAvailable = false;
    platform.environment["ZKM_REPROBE_FIRST_SECONDS"] = "2";
    (void)runStartup(platform);
    ASSERT_EQ(platform.window.timed.size(), 1u);
    EXPECT_EQ(platform.window.timed[0].first, std::chrono::milliseconds(2000));
}

TEST(Startup, TheBridgeFunctionAndNewWindowsHandTheirAddressToTheOpener)
{
    FakeStartupPlatform platform = platformWithAppData();
    (void)runStartup(platform);
    for (const HostFunction& function :
         {platform.window.pageFunctions.at("zorvekOpenExternal"), platform.window.newWindows})
    {
        platform.openExternalResult = {};
        EXPECT_TRUE(function("https://example.org/"));
        EXPECT_EQ(platform.log.back(), "openExternal https://example.org/");
        platform.openExternalResult = fail("Adresse HTTPS invalide");
        Result<> refused = function("http://example.org/");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "Adresse HTTPS invalide");
    }
}

TEST(Startup, AddsTheLinkInterceptionWithThePlayerSettingsBeforeTheFirstPage)
{
    FakeStartupPlatform platform = platformWithAppData();
    (void)runStartup(platform);
    ASSERT_EQ(platform.window.documentScripts.size(), 1u);
    EXPECT_EQ(
        platform.window.documentScripts[0],
        linkInterceptionScript(settings::kPlayerOrigin, settings::kPlayerPathPrefix, "zorvekOpenExternal"));
}

// Each way the sequence ends early: what the user sees, and that nothing after it runs.
struct EarlyEnd
{
    const char* name;
    std::function<void(FakeStartupPlatform&)> arrange;
    Log notices; // "information <text>" or "question <text>"
    Log tail;    // the last entries of the log
};

void PrintTo(const EarlyEnd& row, std::ostream* out)
{
    *out << row.name;
}

class StartupEndsEarly : public testing::TestWithParam<EarlyEnd>
{
};

TEST_P(StartupEndsEarly, ShowsItsNoticeAndEndsWithStatusZero)
{
    const EarlyEnd& row = GetParam();
    FakeStartupPlatform platform = platformWithAppData();
    row.arrange(platform);
    EXPECT_EQ(runStartup(platform), 0);

    Log notices;
    for (std::size_t i = 0, m = 0; i < platform.log.size(); ++i)
        if (platform.log[i] == "information" || platform.log[i] == "question")
            notices.push_back(platform.log[i] + " " + platform.messages.at(m++));
    EXPECT_EQ(notices, row.notices);
    ASSERT_GE(platform.log.size(), row.tail.size());
    Log tail(platform.log.end() - static_cast<std::ptrdiff_t>(row.tail.size()), platform.log.end());
    EXPECT_EQ(tail, row.tail);
}

const std::string kDataFolderText(kDataFolderNotice.text);
const std::string kQuestionText(kRuntimeQuestion.text);
const std::string kWindowText(kWindowFailureNotice.text);
const std::string kFailureText(kStartupFailureNotice.text);
const std::string kDownloadPage(settings::kDownloadPage);

INSTANTIATE_TEST_SUITE_P(
    Rows, StartupEndsEarly,
    testing::Values(
        EarlyEnd{"DataFolderCannotBeCreated",
                 [](auto& p) { p.foldersCreated = false; },
                 {"information " + kDataFolderText},
                 {"createFolders " + kDataFolder, "information"}},
        EarlyEnd{"RuntimeAbsentAnsweredNo",
                 [](auto& p) { p.runtime = RuntimeStatus::Absent; },
                 {"question " + kQuestionText},
                 {"checkRuntime", "question"}},
        EarlyEnd{"RuntimeAbsentAnsweredYes",
                 [](auto& p) {
                     p.runtime = RuntimeStatus::Absent;
                     p.answerYes = true;
                 },
                 {"question " + kQuestionText},
                 {"question", "openExternal " + kDownloadPage}},
        EarlyEnd{"DownloadPageCannotBeHandedOver",
                 [](auto& p) {
                     p.runtime = RuntimeStatus::Absent;
                     p.answerYes = true;
                     p.openExternalResult =
                         fail("exec: \"rundll32.exe\": executable file not found in %PATH%");
                 },
                 {"question " + kQuestionText},
                 {"question", "openExternal " + kDownloadPage}},
        EarlyEnd{"WindowDoesNotOpen",
                 [](auto& p) { p.windowOpens = false; },
                 {"information " + kWindowText},
                 {"openMainWindow", "information"}},
        EarlyEnd{"FailureWhilePreparingTheDataFolder",
                 [](auto& p) { p.throwIn = "createFolders"; },
                 {"information " + kFailureText},
                 {"createFolders " + kDataFolder, "information"}},
        EarlyEnd{"FailureInTheRuntimeCheck",
                 [](auto& p) { p.throwIn = "checkRuntime"; },
                 {"information " + kFailureText},
                 {"checkRuntime", "information"}},
        // The window closed while the engine started: no window to close yet.
        EarlyEnd{"FailureWhileOpeningTheWindow",
                 [](auto& p) { p.throwIn = "openMainWindow"; },
                 {"information " + kFailureText},
                 {"openMainWindow", "information"}},
        // The probe starts while the window opens, before it is handed over: no window to close yet.
        EarlyEnd{"FailureStartingTheProbe",
                 [](auto& p) { p.throwIn = "startProbe"; },
                 {"information " + kFailureText},
                 {"startProbe " + kPlayerUrl, "information"}},
        // Closed while the probe ran: as a close in the window loop, without a notice.
        EarlyEnd{"ClosedWhileWaitingForTheProbe",
                 [](auto& p) { p.probePending = true; },
                 {},
                 // The listener closed the window: a staged update may start.
                 {"waitUntil", "windowClosed", "requestClose"}},
        // The window goes, at once, before the guard's notice.
        EarlyEnd{"FailureInTheWindowLoop",
                 [](auto& p) { p.throwIn = "runLoop"; },
                 {"information " + kFailureText},
                 {"runLoop", "destroyNow", "information"}}),
    [](const testing::TestParamInfo<EarlyEnd>& row) { return std::string(row.param.name); });

TEST(Startup, NothingRunsAfterTheDataFolderNotice)
{
    FakeStartupPlatform platform = platformWithAppData();
    platform.foldersCreated = false;
    (void)runStartup(platform);
    for (const std::string& entry : platform.log)
    {
        EXPECT_NE(entry, "checkRuntime");
        EXPECT_NE(entry, "openMainWindow");
    }
}

} // namespace
} // namespace zkm
