// Prints the target of a shell shortcut (.lnk) and its arguments, one per line: shortcut_target FILE.LNK
// Exit status 0 when the shortcut could be read.
#include <windows.h>

#include <cstdio>
#include <objbase.h>
#include <shlobj.h>
#include <wrl/client.h>

#include "platform/win32/wide.hpp"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: shortcut_target FILE.LNK\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    Microsoft::WRL::ComPtr<IShellLinkW> link;
    Microsoft::WRL::ComPtr<IPersistFile> file;
    wchar_t target[MAX_PATH] = {};
    wchar_t arguments[1024] = {};
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
        FAILED(link.As(&file)) || FAILED(file->Load(argv[1], STGM_READ)) ||
        FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) ||
        FAILED(link->GetArguments(arguments, 1024)))
    {
        std::fprintf(stderr, "cannot read the shortcut\n");
        return 1;
    }
    std::string out = zkm::win32::fromWide(target) + "\n" + zkm::win32::fromWide(arguments) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
