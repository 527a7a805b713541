// Runs the program's probe on a URL, with the proxy variables of its environment (else the system's
// proxy settings), and prints "available" or "unavailable" and the time it took:
// probe_player URL [LIMIT-MILLISECONDS].
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "platform/http/winhttp_system_proxy.hpp"
#include "platform/http/winhttp_transport.hpp"
#include "platform/win32/environment.hpp"
#include "platform/win32/wide.hpp"
#include "player/probe.hpp"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: probe_player URL [LIMIT-MILLISECONDS]\n");
        return 2;
    }
    std::chrono::milliseconds limit =
        argc > 2 ? std::chrono::milliseconds(std::wcstol(argv[2], nullptr, 10)) : zkm::kProbeTimeLimit;
    zkm::http::WinHttpTransport transport;
    zkm::SteadyClock clock;
    auto start = std::chrono::steady_clock::now();
    zkm::ProxyEnvironment proxies = zkm::processProxyEnvironment(zkm::win32::environmentVariable);
    proxies.system = zkm::http::systemProxyFor;
    bool available = zkm::probePlayer(zkm::win32::fromWide(argv[1]), transport, proxies, clock, limit);
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%s %lld ms\n", available ? "available" : "unavailable",
                static_cast<long long>(elapsed.count()));
    return available ? 0 : 1;
}
