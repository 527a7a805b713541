// Where the tests find the build's programs, seen from inside Wine (drive Z: is the Linux root).
#pragma once

#include <string>
#include <string_view>

namespace zkm::test
{

// A Linux path as Wine names it: "Z:" and the path with backslashes.
std::wstring windowsPathOf(std::string_view linuxPath);

// A file of the build tree, e.g. buildFile(L"tools\\record_args.exe").
std::wstring buildFile(std::wstring_view relative);

enum class StandInClient
{
    Unloadable, // exports DllCanUnloadNow: the loaders free it after each call of its export
    KeptLoaded, // without it: the loaders keep it loaded
};

// A runtime version folder as the WebView2 loader finds it: <versionFolder>\EBWebView\x64 holding the
// build's stand-in client library. Folders that exist are kept. False when the library was not copied.
bool installStandInClient(const std::wstring& versionFolder,
                          StandInClient client = StandInClient::Unloadable);

} // namespace zkm::test
