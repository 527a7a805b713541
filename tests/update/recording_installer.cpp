// A stand-in for the installer that the program starts at close: it records its command line and
// whether the process named by /WAITPID= had already ended when it started, into the file named by
// ZKM_INSTALLER_LOG, and ends with the status in ZKM_INSTALLER_STATUS (0 without it). Signed and staged
// by the update tests in place of a real installer, which would write to the test prefix's registry.
#include <windows.h>

#include <string>

int wmain()
{
    std::wstring commandLine = GetCommandLineW();
    std::wstring record = L"command " + commandLine + L"\n";
    std::size_t at = commandLine.find(L"/WAITPID=");
    if (at != std::wstring::npos)
    {
        DWORD id = static_cast<DWORD>(std::wcstoul(commandLine.c_str() + at + 9, nullptr, 10));
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
        bool running = process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        if (process != nullptr)
            CloseHandle(process);
        record += running ? L"program running\n" : L"program ended\n";
    }
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"ZKM_INSTALLER_LOG", path, MAX_PATH) > 0)
    {
        HANDLE log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (log != INVALID_HANDLE_VALUE)
        {
            int size = WideCharToMultiByte(CP_UTF8, 0, record.c_str(), static_cast<int>(record.size()),
                                           nullptr, 0, nullptr, nullptr);
            std::string bytes(size, '\0');
            WideCharToMultiByte(CP_UTF8, 0, record.c_str(), static_cast<int>(record.size()), bytes.data(),
                                size, nullptr, nullptr);
            DWORD written = 0;
            WriteFile(log, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(log);
        }
    }
    wchar_t status[16];
    if (GetEnvironmentVariableW(L"ZKM_INSTALLER_STATUS", status, 16) > 0)
        return static_cast<int>(std::wcstol(status, nullptr, 10));
    return 0;
}
