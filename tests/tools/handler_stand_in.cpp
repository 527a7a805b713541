// Puts the recording stand-in (rundll32.exe beside this tool) in place of the system folder's
// rundll32.exe, which is the only handler the program starts, and puts the system's own back.
//
//   handler_stand_in install    keeps the system's file as rundll32.exe.system (once), then copies
//                               the stand-in over it; nothing to do when it is there already
//   handler_stand_in restore    puts rundll32.exe.system back
//
// Wine runs its built-in rundll32 for that path whatever the file holds, unless the prefix's
// DllOverrides ask for the native one: install sets that value, restore removes it.
// For the tests' own Wine prefix only: on a real system the folder is not ours to change.
#include <windows.h>

#include <cstdio>
#include <string>

namespace
{

std::wstring systemFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length) + L"\\" + name;
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string contents(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string data;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        data.append(buffer, read);
    CloseHandle(file);
    return data;
}

// Several test programs may start the handler meanwhile: retry while the file is in use.
bool retried(auto action)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (action())
            return true;
        Sleep(50);
    }
    return false;
}

// The prefix's DllOverrides value for the handler: "native" while the stand-in is in place.
bool overrideHandler(bool native)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const wchar_t value[] = L"native";
    LSTATUS status = native ? RegSetValueExW(key, L"rundll32.exe", 0, REG_SZ,
                                             reinterpret_cast<const BYTE*>(value), sizeof value)
                            : RegDeleteValueW(key, L"rundll32.exe");
    RegCloseKey(key);
    return status == ERROR_SUCCESS || (!native && status == ERROR_FILE_NOT_FOUND);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring command = argc == 2 ? argv[1] : L"";
    std::wstring handler = systemFile(L"rundll32.exe");
    std::wstring kept = systemFile(L"rundll32.exe.system");
    if (command == L"install")
    {
        wchar_t self[MAX_PATH];
        DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring standIn = std::wstring(self, length);
        standIn = standIn.substr(0, standIn.find_last_of(L"\\/") + 1) + L"rundll32.exe";
        std::string wanted = contents(standIn);
        if (wanted.empty())
        {
            std::fprintf(stderr, "no stand-in beside this tool\n");
            return 1;
        }
        if (!overrideHandler(true))
        {
            std::fprintf(stderr, "cannot ask for the native handler\n");
            return 1;
        }
        if (contents(handler) == wanted)
            return 0;
        if (!exists(kept) && exists(handler) &&
            !retried([&] { return MoveFileW(handler.c_str(), kept.c_str()) != FALSE; }))
        {
            std::fprintf(stderr, "cannot keep the system's handler: %lu\n", GetLastError());
            return 1;
        }
        if (!retried([&] { return CopyFileW(standIn.c_str(), handler.c_str(), FALSE) != FALSE; }))
        {
            std::fprintf(stderr, "cannot install the stand-in: %lu\n", GetLastError());
            return 1;
        }
        return 0;
    }
    if (command == L"restore")
    {
        overrideHandler(false);
        if (!exists(kept))
            return 0;
        if (!retried([&] {
                return MoveFileExW(kept.c_str(), handler.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
            }))
        {
            std::fprintf(stderr, "cannot restore the system's handler: %lu\n", GetLastError());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: handler_stand_in install|restore\n");
    return 2;
}
