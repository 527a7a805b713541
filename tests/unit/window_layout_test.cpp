// Where the main window opens, and the permission table.
#include <gtest/gtest.h>

#include "window/window_layout.hpp"

namespace zkm
{
namespace
{

// A screen at the origin with a taskbar of `taskbar` pixels along its bottom edge.
Display screenWithTaskbar(int width, int height, int dpi, int taskbar)
{
    return {{0, 0, width, height}, {0, 0, width, height - taskbar}, dpi};
}

TEST(WindowLayout, ScalesTheLogicalSizeAndCentresItOnTheScreenOrInsideTheWorkArea)
{
    struct Row
    {
        const char* what;
        int width, height;
        Display display;
        WindowPlacement expected;
    } rows[] = {
        {"100 % on 1920x1080: as it always was",
         1366,
         850,
         screenWithTaskbar(1920, 1080, 96, 40),
         {false, 277, 115, 1366, 850}},
        {"a failed DPI query counts as 96",
         1366,
         850,
         screenWithTaskbar(1920, 1080, 0, 40),
         {false, 277, 115, 1366, 850}},
        {"125 % fits the screen but not beside the taskbar",
         1366,
         850,
         screenWithTaskbar(1920, 1080, 120, 48),
         {false, 106, 0, 1708, 1032}},
        {"125 % on a screen without taskbar",
         1366,
         850,
         screenWithTaskbar(1920, 1080, 120, 0),
         {false, 106, 8, 1708, 1063}},
        // 1280 by 720 logical pixels: once 43 and 65 pixels off screen, title bar included.
        {"150 % on 1920x1080", 1366, 850, screenWithTaskbar(1920, 1080, 144, 60), {false, 0, 0, 1920, 1020}},
        {"150 % on 2880x1620",
         1366,
         850,
         screenWithTaskbar(2880, 1620, 144, 60),
         {false, 415, 172, 2049, 1275}},
        {"175 %: halves of a pixel round away from zero",
         1366,
         850,
         screenWithTaskbar(3840, 2160, 168, 70),
         {false, 724, 336, 2391, 1488}},
        {"175 % on 1920x1080", 1366, 850, screenWithTaskbar(1920, 1080, 168, 70), {false, 0, 0, 1920, 1010}},
        {"200 % on 3840x2160",
         1366,
         850,
         screenWithTaskbar(3840, 2160, 192, 80),
         {false, 554, 230, 2732, 1700}},
        {"200 % on 2560x1440", 1366, 850, screenWithTaskbar(2560, 1440, 192, 80), {false, 0, 0, 2560, 1360}},
        {"100 % on 1366x768: full width, capped height",
         1366,
         850,
         screenWithTaskbar(1366, 768, 96, 40),
         {false, 0, 0, 1366, 728}},
        {"100 % on 1280x720", 1366, 850, screenWithTaskbar(1280, 720, 96, 40), {false, 0, 0, 1280, 680}},
        {"a taskbar at the top keeps the title bar below it",
         1366,
         850,
         {{0, 0, 1280, 720}, {0, 40, 1280, 720}, 96},
         {false, 0, 40, 1280, 680}},
        {"a taskbar on the left: centred in what is left",
         1366,
         850,
         {{0, 0, 1366, 768}, {100, 0, 1366, 768}, 96},
         {false, 100, 0, 1266, 768}},
        {"a monitor right of the primary one",
         1366,
         850,
         {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, 96},
         {false, 2197, 115, 1366, 850}},
        {"an unreadable work area is the whole screen",
         1366,
         850,
         {{0, 0, 1366, 768}, {}, 96},
         {false, 0, 0, 1366, 768}},
        // Odd differences on a screen the window fits: 3/2 gives 1.
        {"odd difference", 1367, 851, screenWithTaskbar(1370, 854, 96, 0), {false, 1, 1, 1367, 851}},
        {"no size: 640 by 480", 0, 0, screenWithTaskbar(1920, 1080, 96, 40), {false, 640, 300, 640, 480}},
        {"no size at 150 %", 0, 0, screenWithTaskbar(1920, 1080, 144, 60), {false, 480, 180, 960, 720}},
        {"no width", 0, 500, screenWithTaskbar(1920, 1080, 96, 40), {false, 640, 290, 640, 500}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        WindowSettings settings;
        settings.width = row.width;
        settings.height = row.height;
        settings.centre = true;
        WindowPlacement placement = placeWindow(settings, row.display);
        EXPECT_FALSE(placement.systemChoosesPosition);
        EXPECT_EQ(placement.x, row.expected.x);
        EXPECT_EQ(placement.y, row.expected.y);
        EXPECT_EQ(placement.width, row.expected.width);
        EXPECT_EQ(placement.height, row.expected.height);
        // Whatever the display, a window that had to move lies wholly inside the work area.
        const PixelRect& work = row.display.workArea.empty() ? row.display.screen : row.display.workArea;
        EXPECT_TRUE(work.contains(
            {placement.x, placement.y, placement.x + placement.width, placement.y + placement.height}));
    }
}

TEST(WindowLayout, WithoutCentringTheSystemPlacesAWindowScaledAndCappedToTheWorkArea)
{
    WindowSettings settings;
    settings.width = 1366;
    settings.height = 850;
    WindowPlacement fitting = placeWindow(settings, screenWithTaskbar(3840, 2160, 144, 60));
    EXPECT_TRUE(fitting.systemChoosesPosition);
    EXPECT_EQ(fitting.width, 2049);
    EXPECT_EQ(fitting.height, 1275);
    WindowPlacement capped = placeWindow(settings, screenWithTaskbar(1920, 1080, 144, 60));
    EXPECT_TRUE(capped.systemChoosesPosition);
    EXPECT_EQ(capped.width, 1920);
    EXPECT_EQ(capped.height, 1020);
}

TEST(WindowLayout, TheMinimumTrackSizeFollowsTheDpiButNeverExceedsTheWorkArea)
{
    struct Row
    {
        int dpi;
        PixelRect workArea;
        int width, height;
    } rows[] = {
        {96, {0, 0, 1920, 1040}, 900, 640},
        {120, {0, 0, 1920, 1040}, 1125, 800},
        {144, {0, 0, 1920, 1020}, 1350, 960},
        {168, {0, 0, 3840, 2090}, 1575, 1120},
        {192, {0, 0, 3840, 2080}, 1800, 1280},
        {192, {0, 0, 1920, 1000}, 1800, 1000}, // 960 by 540 logical pixels
        {96, {0, 40, 800, 600}, 800, 560},
        {0, {0, 0, 1920, 1040}, 900, 640},
        {144, {}, 1350, 960}, // no work area: not capped
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.dpi) + " DPI");
        PixelSize size = minimumTrackSize(900, 640, row.dpi, row.workArea);
        EXPECT_EQ(size.width, row.width);
        EXPECT_EQ(size.height, row.height);
    }
}

TEST(WindowLayout, ScalingRoundsHalvesAwayFromZero)
{
    EXPECT_EQ(scaleToDpi(1366, 120), 1708); // 1707.5
    EXPECT_EQ(scaleToDpi(850, 168), 1488);  // 1487.5
    EXPECT_EQ(scaleToDpi(-3, 144), -5);     // -4.5
    EXPECT_EQ(scaleToDpi(1, 96), 1);
    EXPECT_EQ(scaleToDpi(7, -1), 7);
}

} // namespace
} // namespace zkm
