// Where the main window opens, and the permission table.
#include <gtest/gtest.h>

#include "window/window_layout.hpp"

namespace zkm
{
namespace
{

TEST(WindowLayout, PlacesTheWindowCentredWithHalvesRoundedDown)
{
    struct Row
    {
        int width, height, screenWidth, screenHeight;
        bool centre;
        WindowPlacement expected;
    } rows[] = {
        {1366, 850, 1920, 1080, true, {false, 277, 115, 1366, 850}},
        // 1920 by 1080 at 150 %: larger than the screen, partly off screen, title bar included.
        {1366, 850, 1280, 720, true, {false, -43, -65, 1366, 850}},
        // Odd differences: 3/2 gives 1, -3/2 gives -2 (not -1).
        {1367, 851, 1370, 854, true, {false, 1, 1, 1367, 851}},
        {1367, 851, 1364, 848, true, {false, -2, -2, 1367, 851}},
        {0, 0, 1920, 1080, true, {false, 640, 300, 640, 480}},
        {0, 500, 1920, 1080, true, {false, 640, 290, 640, 500}},
        {1366, 850, 1920, 1080, false, {true, 0, 0, 1366, 850}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " on " +
                     std::to_string(row.screenWidth) + "x" + std::to_string(row.screenHeight));
        WindowSettings settings;
        settings.width = row.width;
        settings.height = row.height;
        settings.centre = row.centre;
        WindowPlacement placement = placeWindow(settings, row.screenWidth, row.screenHeight);
        EXPECT_EQ(placement.systemChoosesPosition, row.expected.systemChoosesPosition);
        if (!placement.systemChoosesPosition)
        {
            EXPECT_EQ(placement.x, row.expected.x);
            EXPECT_EQ(placement.y, row.expected.y);
        }
        EXPECT_EQ(placement.width, row.expected.width);
        EXPECT_EQ(placement.height, row.expected.height);
    }
}

TEST(WindowLayout, OnlyClipboardReadingIsDeniedEverythingElseIsLeftToTheEngine)
{
    PermissionTable table;
    EXPECT_EQ(table.stateFor(6), 2);
    for (int kind : {0, 1, 2, 3, 5, 7, 12, 13, -1})
    {
        SCOPED_TRACE(kind);
        EXPECT_EQ(table.stateFor(kind), 0);
    }
}

} // namespace
} // namespace zkm
