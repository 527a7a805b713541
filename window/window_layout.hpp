// The main window's portable rules: where it opens and how large, and how permission requests are
// answered.
#pragma once

#include "window/main_window.hpp"

namespace zkm
{

struct WindowPlacement
{
    bool systemChoosesPosition = false; // true: x and y mean nothing
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A rectangle in physical pixels; right and bottom lie just outside it, as in Windows' RECT.
struct PixelRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const
    {
        return right - left;
    }
    int height() const
    {
        return bottom - top;
    }
    bool empty() const
    {
        return width() <= 0 || height() <= 0;
    }
    bool contains(const PixelRect& other) const
    {
        return other.left >= left && other.top >= top && other.right <= right && other.bottom <= bottom;
    }
};

struct PixelSize
{
    int width = 0;
    int height = 0;
};

// The monitor a window opens on, as the system reports it. A DPI of 0 or less (the query failed) counts
// as 96; an empty work area (it could not be read) is the whole screen.
struct Display
{
    PixelRect screen;
    PixelRect workArea; // the screen less the taskbar
    int dpi = 96;
};

inline constexpr int kLogicalDpi = 96;

// A length in 96-DPI logical pixels at `dpi`, to the nearest pixel (halves away from zero).
int scaleToDpi(int logical, int dpi);

// The outer size of the settings (640 by 480 for zeros) in logical pixels, scaled to the display's DPI
// and, when asked, centred on its screen: halves round toward negative infinity. A window that would not
// lie inside the work area is capped to it and centred there instead, so its title bar is always on
// screen.
WindowPlacement placeWindow(const WindowSettings& settings, const Display& display);

// The smallest outer size the user can drag the window to: the logical minimum at `dpi`, never larger
// than the work area (an empty one leaves it uncapped).
PixelSize minimumTrackSize(int logicalWidth, int logicalHeight, int dpi, const PixelRect& workArea);

} // namespace zkm
