#include "window/window_layout.hpp"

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

} // namespace

WindowPlacement placeWindow(const WindowSettings& settings, int screenWidth, int screenHeight)
{
    WindowPlacement placement;
    placement.width = settings.width != 0 ? settings.width : kDefaultWidth;
    placement.height = settings.height != 0 ? settings.height : kDefaultHeight;
    placement.systemChoosesPosition = !settings.centre;
    if (settings.centre)
    {
        placement.x = floorHalf(screenWidth - placement.width);
        placement.y = floorHalf(screenHeight - placement.height);
    }
    return placement;
}

PermissionTable::PermissionTable() : m_states{{kPermissionKindClipboardRead, kPermissionStateDeny}}
{
}

int PermissionTable::stateFor(int kind) const
{
    auto found = m_states.find(kind);
    return found != m_states.end() ? found->second : kPermissionStateDefault;
}

} // namespace zkm
