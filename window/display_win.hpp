// What the main window needs to know about the monitors: the process's DPI awareness, and the screen,
// work area and DPI of the monitor a window opens on or lies on.
#pragma once

#include <windows.h>

#include "window/window_layout.hpp"

namespace zkm
{

enum class DpiAwareness
{
    PerMonitorV2,
    PerMonitor,
    System,
    Unchanged, // the system offers none of the calls, or the awareness was already fixed
};

// Declares the process aware of each monitor's DPI, with the best call this Windows has. Must run before
// the process creates any window, a message box included.
DpiAwareness declareDpiAwareness();

// The primary monitor, where the main window opens centred.
Display primaryDisplay();

// The monitor nearest to the window, with the window's own DPI.
Display displayOfWindow(HWND window);

} // namespace zkm
