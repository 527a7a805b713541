// Holds one thing the installer looks at, for tests/installer/installer_test.sh, until it is ended (the
// test kills it); prints "ready" and its process id once it holds it, or a reason and status 1 when it
// cannot.
//   hold.exe window CAPTION  a top-level window of the program's class ("webview") with that caption,
//                            as a running build of any version shows it
//   hold.exe file PATH       the file open for reading, shared for reading only: nobody may write,
//                            replace, rename or delete it meanwhile
//   hold.exe mutex NAME      the named mutex, its security descriptor denying everyone SYNCHRONIZE (what
//                            an elevated program's mutex looks like to a program of the user)
#include <windows.h>

#include <cstdio>
#include <sddl.h>
#include <string>

#include "platform/win32/handle.hpp"

namespace
{

int failed(const char* what)
{
    std::printf("cannot hold the %s: error %lu\n", what, GetLastError());
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
    {
        std::printf("usage: hold.exe window CAPTION | file PATH | mutex NAME\n");
        return 2;
    }
    std::wstring kind = argv[1];
    zkm::win32::UniqueFile file;
    zkm::win32::UniqueHandle mutex;
    if (kind == L"window")
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"webview";
        if (RegisterClassW(&windowClass) == 0)
            return failed("window class");
        // It lives until the process ends.
        if (CreateWindowExW(0, L"webview", argv[2], WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                            windowClass.hInstance, nullptr) == nullptr)
            return failed("window");
    }
    else if (kind == L"file")
    {
        file.reset(CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return failed("file");
    }
    else if (kind == L"mutex")
    {
        // Everyone is denied SYNCHRONIZE, the access that opening the mutex to look for it asks for.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x00100000;;;WD)(A;;GA;;;WD)",
                                                                  SDDL_REVISION_1, &descriptor, nullptr))
            return failed("security descriptor");
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        mutex.reset(CreateMutexW(&attributes, FALSE, argv[2]));
        LocalFree(descriptor);
        if (!mutex)
            return failed("mutex");
    }
    else
    {
        std::printf("unknown kind\n");
        return 2;
    }
    // Its process id as Windows numbers it, for a test that names the process to another program.
    std::printf("ready %lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    std::fflush(stdout);
    // Its standard input is no end signal: Wine's own processes started meanwhile would inherit the
    // test's end of a pipe and keep it open.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
