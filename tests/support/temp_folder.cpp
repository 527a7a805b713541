/*
 * Gives tests a folder of their own and the file operations they need in it. A TempFolder creates
 * a new directory when constructed and hands its path to removeAll when destroyed, which deletes
 * the tree from the leaves up. The copy, write and read helpers are independent of it and take any
 * path.
 */
#include <windows.h>

#include <atomic>

#include "platform/win32/handle.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm::test
{

TempFolder::TempFolder()
{
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, base);
    std::wstring root(base, length);
    // A folder left by an earlier process with the same id makes the name taken; the next counter
    // value is then tried. Any other error throws, since trying again would not help.
    for (;;)
    {
        m_path =
            root + L"zkm-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
        if (CreateDirectoryW(m_path.c_str(), nullptr))
            return;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create a temporary folder");
    }
}

TempFolder::~TempFolder()
{
    removeAll(m_path);
}

std::wstring TempFolder::operator/(std::wstring_view name) const
{
    return m_path + L"\\" + std::wstring(name);
}

void removeAll(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // Windows refuses to delete a file marked read-only, so the mark is cleared first.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A link to a folder is removed itself and not entered; otherwise the files it points to,
    // outside this tree, would be deleted.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    {
        // DeleteFileW fails on a directory link, which RemoveDirectoryW then removes.
        if (!DeleteFileW(path.c_str()))
            RemoveDirectoryW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                removeAll(path + L"\\" + name);
        } while (FindNextFileW(search, &entry));
        // The open search would keep the folder in use, so it is closed before the removal below.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

bool copyFile(const std::wstring& from, const std::wstring& to)
{
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

bool writeFile(const std::wstring& path, std::string_view content)
{
    win32::UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    return WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

// A file that cannot be opened gives an empty string, just like an empty file. Sharing for writing
// lets it read a file that another process still has open for output.
std::string readFile(const std::wstring& path)
{
    win32::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string content;
    if (!file)
        return content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    return content;
}

} // namespace zkm::test
