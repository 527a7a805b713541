/*
 * Builds the Windows paths of files in the build tree and lays out a runtime folder from them.
 */
#include <windows.h>

#include "platform/win32/wide.hpp"
#include "tests/support/paths.hpp"

namespace zkm::test
{

std::wstring windowsPathOf(std::string_view linuxPath)
{
    // "/build/bin" becomes "Z:\build\bin"; text that cannot be converted leaves just "Z:".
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

bool installStandInClient(const std::wstring& versionFolder, StandInClient client)
{
    std::wstring x64 = versionFolder + L"\\EBWebView\\x64";
    // CreateDirectoryW makes one level at a time, so the outer folder comes first. Failures show
    // up when the copy fails.
    CreateDirectoryW(versionFolder.c_str(), nullptr);
    CreateDirectoryW((versionFolder + L"\\EBWebView").c_str(), nullptr);
    CreateDirectoryW(x64.c_str(), nullptr);
    const wchar_t* library = client == StandInClient::Unloadable
                                 ? L"fake_runtime\\EmbeddedBrowserWebView.dll"
                                 : L"fake_runtime\\kept\\EmbeddedBrowserWebView.dll";
    return CopyFileW(buildFile(library).c_str(), (x64 + L"\\EmbeddedBrowserWebView.dll").c_str(), FALSE) != 0;
}

} // namespace zkm::test
