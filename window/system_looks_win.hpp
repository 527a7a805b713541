// What Windows tells the main window about its looks (the user's app mode), and the DWM call that
// darkens a title bar.
#pragma once

#include <windows.h>

#include "window/window_looks.hpp"

namespace zkm
{

// The user's app mode, read at each call: it may change while the program runs.
AppTheme systemAppTheme();

// Whether a WM_SETTINGCHANGE says that the app mode may have changed.
bool isThemeChange(LPARAM lParam);

// Asks DWM for a dark or light title bar, with the attribute of the running Windows; nothing happens on
// a Windows without dark title bars or without DWM.
void setDarkTitleBar(HWND window, bool dark);

} // namespace zkm
