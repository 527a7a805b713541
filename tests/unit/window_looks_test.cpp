// The window's looks and costs as tables: the theme read from the user's setting, its colours, the title
// bar attribute of each Windows build, and what the engine is told as the window is minimised and
// restored.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "page/media_report.hpp"
#include "window/window_looks.hpp"

namespace zkm
{
namespace
{

TEST(WindowLooks, TheThemeIsDarkOnlyWhenAppsAskForIt)
{
    struct Row
    {
        std::optional<std::uint32_t> appsUseLightTheme;
        AppTheme expected;
    } rows[] = {
        {std::nullopt, AppTheme::Light}, // no app modes, or the value cannot be read
        {0, AppTheme::Dark},
        {1, AppTheme::Light},
        {2, AppTheme::Light},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.appsUseLightTheme ? std::to_string(*row.appsUseLightTheme) : "none");
        EXPECT_EQ(appThemeOf(row.appsUseLightTheme), row.expected);
    }
}

TEST(WindowLooks, ADarkThemeDarkensTheTitleBarAndTheBackgroundALightOneKeepsTheEnginesWhite)
{
    ThemeLooks dark = themeLooks(AppTheme::Dark);
    EXPECT_TRUE(dark.darkTitleBar);
    EXPECT_EQ(dark.background, (Colour{0x20, 0x20, 0x20}));
    ThemeLooks light = themeLooks(AppTheme::Light);
    EXPECT_FALSE(light.darkTitleBar);
    EXPECT_EQ(light.background, (Colour{0xFF, 0xFF, 0xFF}));
}

TEST(WindowLooks, TheDarkTitleBarAttributeFollowsTheWindowsBuild)
{
    struct Row
    {
        const char* what;
        std::uint32_t major, build;
        std::optional<unsigned> expected;
    } rows[] = {
        {"Windows 7", 6, 7601, std::nullopt},
        {"Windows 8.1", 6, 9600, std::nullopt},
        {"Windows 10 1507", 10, 10240, std::nullopt},
        {"Windows 10 1803", 10, 17134, std::nullopt},
        {"Windows 10 1809, the first dark title bar", 10, 17763, 19u},
        {"Windows 10 1909", 10, 18363, 19u},
        {"the last build before 20H1", 10, 19040, 19u},
        {"Windows 10 20H1", 10, 19041, 20u},
        {"Windows 10 22H2", 10, 19045, 20u},
        {"Windows 11 23H2", 10, 22631, 20u},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(darkTitleBarAttribute(row.major, row.build), row.expected);
    }
}

TEST(WindowLooks, TheWindowChangesItsLooksOnlyWhenTheThemeDiffersFromWhatItShows)
{
    const ThemeLooks dark = themeLooks(AppTheme::Dark);
    const ThemeLooks light = themeLooks(AppTheme::Light);
    struct Step
    {
        AppTheme theme;
        std::optional<ThemeLooks> expected;
    };
    struct Row
    {
        const char* what;
        std::vector<Step> steps;
    } rows[] = {
        {"light at start: the system's own looks, nothing to change",
         {{AppTheme::Light, std::nullopt}, {AppTheme::Light, std::nullopt}}},
        {"dark at start, then unchanged", {{AppTheme::Dark, dark}, {AppTheme::Dark, std::nullopt}}},
        {"light, then dark, then light again",
         {{AppTheme::Light, std::nullopt},
          {AppTheme::Dark, dark},
          {AppTheme::Light, light},
          {AppTheme::Light, std::nullopt},
          {AppTheme::Dark, dark}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ThemeFollower follower;
        std::optional<ThemeLooks> lastApplied;
        for (std::size_t i = 0; i < row.steps.size(); ++i)
        {
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(follower.follow(row.steps[i].theme), row.steps[i].expected);
            if (row.steps[i].expected)
                lastApplied = row.steps[i].expected;
            // A new engine gets what the window shows, once the window has changed anything.
            EXPECT_EQ(follower.applied(), lastApplied);
        }
    }
}

TEST(WindowLooks, TheEngineIsHiddenAndAimsAtLowMemoryOnlyWhileTheWindowIsMinimised)
{
    const EngineShowing hidden{false, MemoryLevel::Low};
    const EngineShowing shown{true, MemoryLevel::Normal};
    struct Step
    {
        SizeKind kind;
        std::optional<EngineShowing> expected;
        std::optional<EngineShowing> newEngine;
    };
    struct Row
    {
        const char* what;
        std::vector<Step> steps;
    } rows[] = {
        {"resized and maximised: the engine keeps its defaults",
         {{SizeKind::Restored, std::nullopt, std::nullopt},
          {SizeKind::Maximised, std::nullopt, std::nullopt}}},
        {"minimised, then restored",
         {{SizeKind::Minimised, hidden, hidden},
          {SizeKind::Minimised, std::nullopt, hidden},
          {SizeKind::Restored, shown, std::nullopt},
          {SizeKind::Restored, std::nullopt, std::nullopt}}},
        {"minimised from maximised, then maximised again",
         {{SizeKind::Maximised, std::nullopt, std::nullopt},
          {SizeKind::Minimised, hidden, hidden},
          {SizeKind::Maximised, shown, std::nullopt}}},
        {"another window's maximising or restoring changes nothing",
         {{SizeKind::Minimised, hidden, hidden},
          {SizeKind::OtherMaximised, std::nullopt, hidden},
          {SizeKind::OtherRestored, std::nullopt, hidden},
          {SizeKind::Restored, shown, std::nullopt},
          {SizeKind::OtherMaximised, std::nullopt, std::nullopt}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        MinimisedWatch watch;
        EXPECT_EQ(watch.forNewEngine(), std::nullopt);
        for (std::size_t i = 0; i < row.steps.size(); ++i)
        {
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(watch.sized(row.steps[i].kind), row.steps[i].expected);
            EXPECT_EQ(watch.forNewEngine(), row.steps[i].newEngine);
        }
    }
}

TEST(WindowLooks, AMinimisedEngineAimsAtLowMemoryOnlyWhileNothingPlays)
{
    const EngineShowing hidden{false, MemoryLevel::Low};
    const EngineShowing shown{true, MemoryLevel::Normal};
    struct Row
    {
        const char* what;
        EngineShowing showing;
        MediaFacts media;
        MemoryLevel expected;
    } rows[] = {
        {"minimised and silent", hidden, {}, MemoryLevel::Low},
        {"minimised, the page paused, no audio",
         hidden,
         {{Play, PlaybackState::Paused}, false},
         MemoryLevel::Low},
        {"minimised, the engine hears audio", hidden, {{}, true}, MemoryLevel::Normal},
        {"minimised, the page says it plays (an engine without the audio flag)",
         hidden,
         {{Pause, PlaybackState::Playing}, std::nullopt},
         MemoryLevel::Normal},
        {"minimised, the page says it plays, no audio heard yet",
         hidden,
         {{Pause, PlaybackState::Playing}, false},
         MemoryLevel::Normal},
        {"shown and silent", shown, {}, MemoryLevel::Normal},
        {"shown and playing", shown, {{Pause, PlaybackState::Playing}, true}, MemoryLevel::Normal},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(memoryLevel(row.showing, mediaPlays(row.media)), row.expected);
    }
}

} // namespace
} // namespace zkm
