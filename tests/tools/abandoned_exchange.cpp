// Abandons an exchange just before the process ends, and lets WinHTTP's late calls reach the ending
// process: abandoned_exchange URL LIMIT-MILLISECONDS LINGER-MILLISECONDS. The exchange is given up after
// LIMIT; the process then returns from wmain and, while its static objects are destroyed and after,
// waits LINGER for the server's late answer to come in. Prints "abandoned" and ends with status 7.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/http/winhttp_transport.hpp"
#include "platform/url.hpp"
#include "platform/win32/wide.hpp"

namespace
{

DWORD g_linger = 0;

// Registered before the transport's first use, so it runs after the transport's static objects are
// destroyed.
void linger()
{
    Sleep(g_linger);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: abandoned_exchange URL LIMIT-MILLISECONDS LINGER-MILLISECONDS\n");
        return 2;
    }
    g_linger = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
    std::atexit(linger);

    std::optional<zkm::Url> url = zkm::parseUrl(zkm::win32::fromWide(argv[1]));
    if (!url)
        return 2;
    std::optional<zkm::HostPort> authority = zkm::hostAndPort(*url);
    if (!authority || !authority->port)
        return 2;
    zkm::HttpRequestHead request;
    request.secure = url->scheme == "https";
    request.host = authority->host;
    request.port = *authority->port;
    request.target = url->rawPath + (url->query ? "?" + *url->query : "");

    zkm::http::WinHttpTransport transport;
    auto head = transport.exchange(request, std::chrono::milliseconds(std::wcstol(argv[2], nullptr, 10)));
    std::fputs(head ? "answered" : "abandoned", stdout);
    std::fflush(stdout);
    return 7;
}
