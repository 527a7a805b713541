// Monitors and DPI. Every DPI call is looked up at run time in the system folder's user32 and shcore, so
// the program starts on a Windows that lacks the newer ones and never loads a planted copy. A DPI the
// system cannot tell counts as 96 (window_layout.cpp), a work area it cannot tell as the whole screen.
#include <windows.h>

#include <shellscalingapi.h>

#include "platform/win32/library.hpp"
#include "window/display_win.hpp"

namespace zkm
{
namespace
{

using SetProcessDpiAwarenessContextFunction = BOOL WINAPI(DPI_AWARENESS_CONTEXT);
using SetProcessDpiAwarenessFunction = HRESULT WINAPI(PROCESS_DPI_AWARENESS);
using SetProcessDpiAwareFunction = BOOL WINAPI();
using GetDpiForMonitorFunction = HRESULT WINAPI(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
using GetDpiForWindowFunction = UINT WINAPI(HWND);

// The system libraries stay loaded for the life of the process: the window asks for its DPI each time
// the user drags its frame.
struct DpiFunctions
{
    win32::UniqueModule user32 = win32::loadSystemLibrary(L"user32.dll");
    win32::UniqueModule shcore = win32::loadSystemLibrary(L"shcore.dll");
    SetProcessDpiAwarenessContextFunction* setProcessDpiAwarenessContext =
        user32 ? win32::procAddress<SetProcessDpiAwarenessContextFunction>(user32.get(),
                                                                           "SetProcessDpiAwarenessContext")
               : nullptr;
    SetProcessDpiAwareFunction* setProcessDpiAware =
        user32 ? win32::procAddress<SetProcessDpiAwareFunction>(user32.get(), "SetProcessDPIAware") : nullptr;
    GetDpiForWindowFunction* getDpiForWindow =
        user32 ? win32::procAddress<GetDpiForWindowFunction>(user32.get(), "GetDpiForWindow") : nullptr;
    SetProcessDpiAwarenessFunction* setProcessDpiAwareness =
        shcore ? win32::procAddress<SetProcessDpiAwarenessFunction>(shcore.get(), "SetProcessDpiAwareness")
               : nullptr;
    GetDpiForMonitorFunction* getDpiForMonitor =
        shcore ? win32::procAddress<GetDpiForMonitorFunction>(shcore.get(), "GetDpiForMonitor") : nullptr;
};

const DpiFunctions& dpiFunctions()
{
    static const DpiFunctions functions;
    return functions;
}

// The DPI of the whole system, for a Windows that has no per-monitor DPI; 0 when unknown.
int systemDpi()
{
    HDC screen = GetDC(nullptr);
    if (screen == nullptr)
        return 0;
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

int monitorDpi(HMONITOR monitor)
{
    const DpiFunctions& functions = dpiFunctions();
    UINT x = 0;
    UINT y = 0;
    if (monitor != nullptr && functions.getDpiForMonitor != nullptr &&
        SUCCEEDED(functions.getDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)))
        return static_cast<int>(x);
    return systemDpi();
}

// Screen and work area of the monitor; the primary screen when the monitor cannot be read.
Display displayOf(HMONITOR monitor)
{
    Display display;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info))
    {
        display.screen = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right,
                          info.rcMonitor.bottom};
        display.workArea = {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    }
    else
        display.screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return display;
}

} // namespace

DpiAwareness declareDpiAwareness()
{
    const DpiFunctions& functions = dpiFunctions();
    if (functions.setProcessDpiAwarenessContext != nullptr)
    {
        if (functions.setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            return DpiAwareness::PerMonitorV2;
        // Access denied: the awareness is fixed already (by the user's compatibility settings), and the
        // older calls would be refused too. Otherwise this Windows predates the second version.
        if (GetLastError() == ERROR_ACCESS_DENIED)
            return DpiAwareness::Unchanged;
    }
    if (functions.setProcessDpiAwareness != nullptr)
    {
        HRESULT result = functions.setProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
        if (SUCCEEDED(result))
            return DpiAwareness::PerMonitor;
        if (result == E_ACCESSDENIED)
            return DpiAwareness::Unchanged;
    }
    if (functions.setProcessDpiAware != nullptr && functions.setProcessDpiAware())
        return DpiAwareness::System;
    return DpiAwareness::Unchanged;
}

Display primaryDisplay()
{
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    Display display = displayOf(monitor);
    display.dpi = monitorDpi(monitor);
    return display;
}

Display displayOfWindow(HWND window)
{
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    Display display = displayOf(monitor);
    const DpiFunctions& functions = dpiFunctions();
    UINT dpi = functions.getDpiForWindow != nullptr ? functions.getDpiForWindow(window) : 0;
    display.dpi = dpi != 0 ? static_cast<int>(dpi) : monitorDpi(monitor);
    return display;
}

} // namespace zkm
