// A stand-in for the system's "rundll32.exe": it opens nothing and records how it was started.
//
// Each start appends one record, UTF-8, lines ended by "\n", to the file named by the environment
// variable ZKM_RUNDLL32_LOG, or else to "rundll32.log" beside this program:
//
//   <the command line exactly as received>
//   program=<full path of this program>
//   cwd=<current directory>
//   stdin=<kind> stdout=<kind> stderr=<kind>     kind: char (the null device), disk, pipe, none, other
//   stray=<absent|inherited|unset>               whether the handle named by ZKM_STRAY_HANDLE reached us
//   env=<NAME=value>                             one line per environment entry, in order
//   end
//
// The tests put it first in "path" (or where a case needs it), so no test reaches a real browser.
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/win32/wide.hpp"

namespace
{

std::string kindOf(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return "none";
    switch (GetFileType(handle))
    {
    case FILE_TYPE_CHAR:
        return "char";
    case FILE_TYPE_DISK:
        return "disk";
    case FILE_TYPE_PIPE:
        return "pipe";
    default:
        return "other";
    }
}

std::wstring variable(const wchar_t* name)
{
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

// The test that started our parent named a file and an inheritable handle on it, valid in the parent.
// The same value here names the same file only if the handle was inherited.
std::string stray()
{
    std::wstring value = variable(L"ZKM_STRAY_HANDLE");
    std::wstring file = variable(L"ZKM_STRAY_FILE");
    if (value.empty() || file.empty())
        return "unset";
    HANDLE handle =
        reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::wcstoull(value.c_str(), nullptr, 10)));
    BY_HANDLE_FILE_INFORMATION ours{};
    BY_HANDLE_FILE_INFORMATION theirs{};
    HANDLE named = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool same = named != INVALID_HANDLE_VALUE && GetFileInformationByHandle(named, &theirs) &&
                GetFileInformationByHandle(handle, &ours) &&
                ours.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
                ours.nFileIndexHigh == theirs.nFileIndexHigh && ours.nFileIndexLow == theirs.nFileIndexLow;
    if (named != INVALID_HANDLE_VALUE)
        CloseHandle(named);
    return same ? "inherited" : "absent";
}

} // namespace

int wmain()
{
    using zkm::win32::fromWide;
    std::string record = fromWide(GetCommandLineW()) + "\n";

    wchar_t path[32768];
    DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    record += "program=" + fromWide(std::wstring_view(path, length)) + "\n";
    length = GetCurrentDirectoryW(32768, path);
    record += "cwd=" + fromWide(std::wstring_view(path, length)) + "\n";
    record += "stdin=" + kindOf(STD_INPUT_HANDLE) + " stdout=" + kindOf(STD_OUTPUT_HANDLE) +
              " stderr=" + kindOf(STD_ERROR_HANDLE) + "\n";
    record += "stray=" + stray() + "\n";
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
        record += "env=" + fromWide(entry) + "\n";
    FreeEnvironmentStringsW(block);
    record += "end\n";

    std::wstring log = variable(L"ZKM_RUNDLL32_LOG");
    if (log.empty())
    {
        length = GetModuleFileNameW(nullptr, path, 32768);
        log = std::wstring(path, length);
        log = log.substr(0, log.find_last_of(L"\\/") + 1) + L"rundll32.log";
    }
    // Several stand-ins may record at once: each appends its record with one write, retrying while
    // another holds the file.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
        {
            DWORD written = 0;
            WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
            CloseHandle(file);
            return 0;
        }
        Sleep(25);
    }
    return 1;
}
