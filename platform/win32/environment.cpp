/*
 * Copies environment variables and system folder paths out of Windows as UTF-8 strings. Variable
 * lookups grow their buffer until the value fits, while the folder queries share one fixed-size
 * helper and give an empty string on failure.
 */
#include <windows.h>

#include "platform/win32/environment.hpp"
#include "platform/win32/wide.hpp"

namespace zkm::win32
{

std::optional<std::string> environmentVariable(std::string_view name)
{
    std::optional<std::wstring> wideName = toWide(name);
    if (!wideName)
        return std::nullopt;
    std::wstring value(128, L'\0');
    for (;;)
    {
        // A variable set to empty text also gives length 0, so a stale ERROR_ENVVAR_NOT_FOUND
        // would make it look unset.
        SetLastError(ERROR_SUCCESS);
        DWORD length =
            GetEnvironmentVariableW(wideName->c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
        {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (length < value.size())
        {
            value.resize(length);
            return fromWide(value);
        }
        // A 200-character value first returns 201; the second call then returns 200, which is
        // below 201 and ends the loop.
        value.resize(length); // too small: `length` includes the terminating NUL
    }
}

std::vector<std::string> environmentBlock()
{
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr)
        return entries;
    for (const wchar_t* entry = block; *entry != L'\0';)
    {
        std::wstring_view text(entry);
        entries.push_back(fromWide(text));
        entry += text.size() + 1;
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

namespace
{

// A folder the system reports through a GetSystemDirectoryW-style call; empty when it cannot say.
std::string systemReported(UINT(WINAPI* get)(LPWSTR, UINT))
{
    wchar_t buffer[MAX_PATH + 1];
    UINT length = get(buffer, MAX_PATH + 1);
    // When the buffer is too small, the length is the size needed and the buffer holds no usable
    // path.
    if (length == 0 || length > MAX_PATH)
        return std::string();
    return fromWide(std::wstring_view(buffer, length));
}

} // namespace

std::string windowsFolder()
{
    return systemReported(GetSystemWindowsDirectoryW);
}

std::string systemFolder()
{
    return systemReported(GetSystemDirectoryW);
}

} // namespace zkm::win32
