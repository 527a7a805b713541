// Reports what the program's runtime check finds from where this tool lies:
// "library present", "library absent", "built-in present" or "built-in absent".
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include "platform/webview2/loader.hpp"

int wmain()
{
    _setmode(_fileno(stdout), _O_BINARY);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    zkm::webview2::Loader loader = zkm::webview2::Loader::find();
    bool installed = zkm::webview2::runtimeInstalled(loader);
    std::printf("%s %s\n", loader.isLibrary() ? "library" : "built-in", installed ? "present" : "absent");
    return 0;
}
