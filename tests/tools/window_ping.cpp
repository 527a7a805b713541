// How long the program's window goes without answering: sends WM_NULL (SendMessageTimeoutW) to the
// first top-level "webview" window every 10 ms, from the moment it appears until it is gone, and
// prints one JSON line: {"pings":N,"longestMs":X}. X is the longest round trip, the longest stretch in
// which the window's thread took no message.
//   window_ping.exe [SECONDS-TO-WAIT-FOR-THE-WINDOW]
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace
{

double milliseconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency)
{
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    DWORD waitSeconds = argc > 1 ? static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)) : 60;
    ULONGLONG deadline = GetTickCount64() + waitSeconds * 1000ull;
    HWND window = nullptr;
    while ((window = FindWindowW(L"webview", nullptr)) == nullptr)
    {
        if (GetTickCount64() > deadline)
        {
            std::printf("{\"error\":\"no window\"}\n");
            return 1;
        }
        Sleep(2);
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double longest = 0;
    unsigned pings = 0;
    for (;;)
    {
        LARGE_INTEGER start;
        LARGE_INTEGER end;
        QueryPerformanceCounter(&start);
        DWORD_PTR answer = 0;
        LRESULT sent = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &answer);
        QueryPerformanceCounter(&end);
        if (sent == 0 || !IsWindow(window))
            break;
        ++pings;
        double took = milliseconds(start, end, frequency);
        if (took > longest)
            longest = took;
        double left = 10.0 - took;
        if (left >= 1.0)
            Sleep(static_cast<DWORD>(left));
    }
    std::printf("{\"pings\":%u,\"longestMs\":%.1f}\n", pings, longest);
    return 0;
}
