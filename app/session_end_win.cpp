// A hook on the UI thread's own window procedures sees Windows' questions before the window does,
// without any change to the window: WM_QUERYENDSESSION starts the session's end, WM_ENDSESSION with
// FALSE calls it off. The system's own flag is asked as well.
#include <windows.h>

#include "app/session_end.hpp"

namespace zkm
{
namespace
{

bool g_ending = false;
HHOOK g_hook = nullptr;

LRESULT CALLBACK onWindowMessage(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION)
    {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (message->message == WM_QUERYENDSESSION)
            g_ending = true;
        else if (message->message == WM_ENDSESSION)
            g_ending = message->wParam != FALSE;
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

} // namespace

void watchSessionEnd()
{
    if (g_hook == nullptr)
        g_hook = SetWindowsHookExW(WH_CALLWNDPROC, onWindowMessage, nullptr, GetCurrentThreadId());
}

bool sessionEnding()
{
    return g_ending || GetSystemMetrics(SM_SHUTTINGDOWN) != 0;
}

} // namespace zkm
