/*
 * Turns logical window sizes and a display's DPI into physical pixels and keeps them within the
 * work area. Both placeWindow and minimumTrackSize scale through scaleToDpi first and cap
 * afterwards, because the work area is already in physical pixels. Nothing is kept between calls:
 * the results depend on the arguments alone.
 */
#include "window/window_layout.hpp"

#include <algorithm>

namespace zkm
{
namespace
{

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

int floorHalf(int value)
{
    // Integer division truncates toward zero; a negative odd value must round down instead.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

int effectiveDpi(int dpi)
{
    return dpi > 0 ? dpi : kLogicalDpi;
}

} // namespace

int scaleToDpi(int logical, int dpi)
{
    // The same rounding as MulDiv, which the system uses for its own scaled sizes.
    long long scaled = static_cast<long long>(logical) * effectiveDpi(dpi);
    // Added to the magnitude before dividing, so the quotient rounds to nearest: 101 at 144 DPI is
    // 14544, plus 48 is 14592, and that over 96 gives 152.
    long long half = kLogicalDpi / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / kLogicalDpi : -((-scaled + half) / kLogicalDpi));
}

WindowPlacement placeWindow(const WindowSettings& settings, const Display& display)
{
    WindowPlacement placement;
    placement.width = scaleToDpi(settings.width != 0 ? settings.width : kDefaultWidth, display.dpi);
    placement.height = scaleToDpi(settings.height != 0 ? settings.height : kDefaultHeight, display.dpi);
    placement.systemChoosesPosition = !settings.centre;
    const PixelRect& screen = display.screen;
    const PixelRect& work = display.workArea.empty() ? screen : display.workArea;
    if (settings.centre)
    {
        placement.x = screen.left + floorHalf(screen.width() - placement.width);
        placement.y = screen.top + floorHalf(screen.height() - placement.height);
    }
    PixelRect wanted{placement.x, placement.y, placement.x + placement.width, placement.y + placement.height};
    // Without centring, x and y are still 0 and mean nothing, so only the sizes are compared.
    bool fits = settings.centre ? work.contains(wanted)
                                : placement.width <= work.width() && placement.height <= work.height();
    // Nothing to fit into: keep the centred size rather than make the window vanish.
    if (fits || work.empty())
        return placement;
    // A window that fits by size keeps it and only moves: 1020 high on a 1080 screen whose work
    // area is the top 1040, it goes from y 30 to 10.
    placement.width = std::min(placement.width, work.width());
    placement.height = std::min(placement.height, work.height());
    if (settings.centre)
    {
        placement.x = work.left + floorHalf(work.width() - placement.width);
        placement.y = work.top + floorHalf(work.height() - placement.height);
    }
    return placement;
}

PixelSize minimumTrackSize(int logicalWidth, int logicalHeight, int dpi, const PixelRect& workArea)
{
    PixelSize size{scaleToDpi(logicalWidth, dpi), scaleToDpi(logicalHeight, dpi)};
    if (!workArea.empty())
    {
        size.width = std::min(size.width, workArea.width());
        size.height = std::min(size.height, workArea.height());
    }
    return size;
}

} // namespace zkm
