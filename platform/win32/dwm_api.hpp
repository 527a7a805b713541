// The DWM functions the program calls, taken at run time from the system folder's dwmapi.dll: it is not
// one of Windows' known DLLs, so a dwmapi.dll planted beside the executable must never be loaded.
#pragma once

#include <windows.h>

#include <dwmapi.h>

namespace zkm::win32
{

struct DwmApi
{
    decltype(&::DwmSetWindowAttribute) DwmSetWindowAttribute;
};

// Loaded at the first call and kept for the life of the process; null when the system folder has no
// usable dwmapi.dll (Windows without DWM).
const DwmApi* loadDwm();

} // namespace zkm::win32
