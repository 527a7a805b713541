// The main window's portable rules: where it opens and how large, and how permission requests are
// answered.
#pragma once

#include <map>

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

// The outer size of the settings (640 by 480 for zeros), centred on a screen of that size when asked:
// halves round toward negative infinity, so a window larger than the screen starts off screen.
WindowPlacement placeWindow(const WindowSettings& settings, int screenWidth, int screenHeight);

// The engine's permission kinds and states that the program names.
inline constexpr int kPermissionKindClipboardRead = 6;
inline constexpr int kPermissionStateDefault = 0;
inline constexpr int kPermissionStateDeny = 2;

// Kind to the state a request of that kind is answered with; kinds without an entry get the default
// state, which leaves the request to the engine.
class PermissionTable
{
  public:
    // The program's one rule: pages never read the clipboard.
    PermissionTable();
    int stateFor(int kind) const;

  private:
    std::map<int, int> m_states;
};

} // namespace zkm
