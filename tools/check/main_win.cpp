// zkm-check.exe: the deployment check on Windows, over WinHTTP, the program's own transport, so it
// sees the listener's trusted roots and network as the program does.
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "app/settings.hpp"
#include "platform/http/winhttp_system_proxy.hpp"
#include "platform/http/winhttp_transport.hpp"
#include "platform/win32/environment.hpp"
#include "platform/win32/wide.hpp"
#include "tools/check/check.hpp"

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(zkm::win32::fromWide(argv[i]));
    zkm::http::WinHttpTransport transport;
    zkm::check::System system{transport, zkm::win32::environmentVariable, "WinHTTP",
                              "the trusted roots of Windows", zkm::http::systemProxyFor};
    zkm::check::Outcome outcome = zkm::check::run(arguments, zkm::settings::kPlayerHost, system);
    // UTF-8 bytes as they are: a console set to code page 65001, a file or a pipe shows them right.
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    std::fflush(stdout);
    return static_cast<int>(outcome.exit);
}
