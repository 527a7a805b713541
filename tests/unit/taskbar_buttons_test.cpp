// The taskbar's media buttons as a table of what the page reported and whether its document plays;
// their pace under a flood of reports; their icons at each scale.
#include <gtest/gtest.h>

#include "platform/fake_clock.hpp"
#include "window/taskbar_buttons.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;

TEST(TaskbarButtons, FollowTheHandledActionsAndWhetherTheDocumentPlays)
{
    constexpr auto None = PlaybackState::None;
    constexpr auto Playing = PlaybackState::Playing;
    constexpr auto Paused = PlaybackState::Paused;
    constexpr auto G = MediaGlyph::Pause; // shorthands for the middle glyph
    constexpr auto P = MediaGlyph::Play;
    struct Row
    {
        unsigned actions;
        PlaybackState state;
        std::optional<bool> audio;
        bool shown;
        bool previous;
        MediaGlyph middle;
        bool middleEnabled;
        bool next;
    } rows[] = {
        // Nothing handled: no buttons, whatever plays.
        {0, None, std::nullopt, false, false, P, false, false},
        {0, Playing, true, false, false, G, false, false},
        // All four: every button, the middle one by what plays.
        {PreviousTrack | Play | Pause | NextTrack, None, false, true, true, P, true, true},
        {PreviousTrack | Play | Pause | NextTrack, None, true, true, true, G, true, true},
        // The page's state wins over the engine's flag, which is any audio of the web view (another
        // frame's, say): a paused player shows Lecture while something else plays.
        {Play | Pause, Paused, true, true, false, P, true, false},
        {Play | Pause, Playing, false, true, false, G, true, false},
        {Play | Pause, Playing, std::nullopt, true, false, G, true, false},
        {Play | Pause, Paused, std::nullopt, true, false, P, true, false},
        // Only a page that says none leaves it to the engine's flag, and to Lecture without one.
        {Play | Pause, None, true, true, false, G, true, false},
        {Play | Pause, None, false, true, false, P, true, false},
        {Play | Pause, None, std::nullopt, true, false, P, true, false},
        // The middle button is enabled only for the action it shows.
        {Play, None, true, true, false, G, false, false},
        {Pause, None, false, true, false, P, false, false},
        {Pause, None, true, true, false, G, true, false},
        // One track button alone shows all three, the others disabled.
        {NextTrack, None, std::nullopt, true, false, P, false, true},
        {PreviousTrack, None, std::nullopt, true, true, P, false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message()
                     << "actions " << row.actions << ", state " << static_cast<int>(row.state) << ", audio "
                     << (row.audio ? (*row.audio ? "yes" : "no") : "unknown"));
        TaskbarButtons buttons = taskbarButtons({{row.actions, row.state}, row.audio});
        EXPECT_EQ(buttons.shown, row.shown);
        EXPECT_EQ(buttons[MediaButton::Previous],
                  (ButtonState{MediaGlyph::Previous, PreviousTrack, row.previous}));
        EXPECT_EQ(buttons[MediaButton::PlayPause],
                  (ButtonState{row.middle, row.middle == G ? Pause : Play, row.middleEnabled}));
        EXPECT_EQ(buttons[MediaButton::Next], (ButtonState{MediaGlyph::Next, NextTrack, row.next}));
    }
}

TEST(TaskbarButtons, TooltipsAreFrench)
{
    EXPECT_STREQ(mediaTooltip(MediaGlyph::Previous), "Précédent");
    EXPECT_STREQ(mediaTooltip(MediaGlyph::Play), "Lecture");
    EXPECT_STREQ(mediaTooltip(MediaGlyph::Pause), "Pause");
    EXPECT_STREQ(mediaTooltip(MediaGlyph::Next), "Suivant");
}

TEST(TaskbarPace, ChangesAtMostOncePerIntervalAndTheLatestStateAlwaysFollows)
{
    FakeClock clock;
    TaskbarPace pace(clock);
    // The first change goes at once.
    EXPECT_EQ(pace.changed().step, PaceStep::ChangeNow);
    // A flood within the interval: one wait for the rest of it, which carries every later change.
    clock.time += 100ms;
    Pace second = pace.changed();
    EXPECT_EQ(second.step, PaceStep::StartWait);
    EXPECT_EQ(second.wait, kTaskbarInterval - 100ms);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(pace.changed().step, PaceStep::AlreadyWaiting);
    clock.time += second.wait;
    pace.waited();
    // Right after the wait's change, the next one waits a whole interval.
    clock.time += 1ms;
    Pace third = pace.changed();
    EXPECT_EQ(third.step, PaceStep::StartWait);
    EXPECT_EQ(third.wait, kTaskbarInterval - 1ms);
    clock.time += third.wait;
    pace.waited();
    // Once an interval has passed quietly, the next change goes at once again.
    clock.time += kTaskbarInterval;
    EXPECT_EQ(pace.changed().step, PaceStep::ChangeNow);
}

std::uint8_t alphaAt(const std::vector<std::uint32_t>& pixels, int size, double x, double y)
{
    int px = static_cast<int>(x * size / 16.0);
    int py = static_cast<int>(y * size / 16.0);
    return static_cast<std::uint8_t>(pixels[static_cast<std::size_t>(py) * size + px] >> 24);
}

TEST(MediaGlyphs, AreDrawnAtTheWindowScaleWithSolidShapesAndClearBackground)
{
    EXPECT_EQ(mediaGlyphSize(96), 16);
    EXPECT_EQ(mediaGlyphSize(120), 20);
    EXPECT_EQ(mediaGlyphSize(144), 24);
    EXPECT_EQ(mediaGlyphSize(192), 32);
    EXPECT_EQ(mediaGlyphSize(0), 16);
    struct Probe
    {
        MediaGlyph glyph;
        double solidX, solidY; // inside a shape, on the 16-unit grid
        double clearX, clearY; // outside every shape
    } probes[] = {
        {MediaGlyph::Play, 6, 8, 14.5, 2},
        {MediaGlyph::Pause, 5.5, 8, 8, 8},
        {MediaGlyph::Previous, 3.5, 8, 14.5, 8},
        {MediaGlyph::Next, 12.5, 8, 1.5, 8},
    };
    for (int size : {16, 20, 24, 32, 48})
    {
        for (const Probe& probe : probes)
        {
            SCOPED_TRACE(testing::Message() << "glyph " << static_cast<int>(probe.glyph) << " at " << size);
            std::vector<std::uint32_t> pixels = mediaGlyphPixels(probe.glyph, size);
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size));
            EXPECT_EQ(alphaAt(pixels, size, probe.solidX, probe.solidY), 255);
            EXPECT_EQ(alphaAt(pixels, size, probe.clearX, probe.clearY), 0);
            // Premultiplied white: every channel equals the alpha.
            for (std::uint32_t pixel : pixels)
            {
                std::uint32_t alpha = pixel >> 24;
                ASSERT_EQ(pixel, alpha << 24 | alpha << 16 | alpha << 8 | alpha);
            }
        }
    }
    // Sharp: the pause bars' edges fall on whole pixels, so no pixel of them is half covered.
    for (int size : {16, 32, 48})
    {
        std::vector<std::uint32_t> pixels = mediaGlyphPixels(MediaGlyph::Pause, size);
        for (std::uint32_t pixel : pixels)
            EXPECT_TRUE((pixel >> 24) == 0 || (pixel >> 24) == 255) << "at " << size;
    }
}

} // namespace
} // namespace zkm
