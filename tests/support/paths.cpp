#include <windows.h>

#include "tests/support/paths.hpp"
#include "platform/win32/wide.hpp"

namespace zkm::test
{

std::wstring windowsPathOf(std::string_view linuxPath)
{
    std::wstring path = L"Z:" + win32::toWide(linuxPath).value_or(L"");
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

std::wstring buildFile(std::wstring_view relative)
{
    return windowsPathOf(ZKM_BUILD_DIR) + L"\\" + std::wstring(relative);
}

} // namespace zkm::test
