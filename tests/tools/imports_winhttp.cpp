// Imports winhttp.dll the ordinary way, through its import table, and prints what WinHttpCheckPlatform
// answers: the way a planted winhttp.dll beside a program gets loaded.
#include <windows.h>

#include <cstdio>
#include <winhttp.h>

int wmain()
{
    std::fputs(WinHttpCheckPlatform() ? "platform" : "no platform", stdout);
    return 0;
}
