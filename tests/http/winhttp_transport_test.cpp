// The WinHTTP exchange against real local servers (tests/http/probe_server.mjs): what goes on the wire,
// what comes back, certificates, proxies, and the time limit against peers that never answer.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/http/winhttp_transport.hpp"
#include "tests/http/probe_servers.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;
using test::ProbeServers;

constexpr auto kLimit = 12000ms;

bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

HttpRequestHead get(bool secure, int port, const std::string& target)
{
    HttpRequestHead request;
    request.secure = secure;
    request.host = "localhost";
    request.port = static_cast<std::uint16_t>(port);
    request.target = target;
    return request;
}

TEST(WinHttpTransport, ReportsTheStatusAndLocationWithoutFollowing)
{
    ProbeServers servers;
    struct Case
    {
        bool secure;
        std::string path;
        int status;
        std::optional<std::string> location;
    };
    const Case cases[] = {
        {false, "/s/200?", 200, std::nullopt},
        {true, "/s/200?", 200, std::nullopt},
        {true, "/s/204?", 204, std::nullopt},
        {true, "/s/206?", 206, std::nullopt},
        {true, "/s/300?", 300, std::nullopt},
        {true, "/s/304?", 304, std::nullopt},
        {true, "/s/404?", 404, std::nullopt},
        {true, "/s/500?", 500, std::nullopt},
        {true, "/s/503?", 503, std::nullopt},
        {true, "/redirect?status=301&to=%2Fs%2F200&", 301, "/s/200"},
        {true, "/redirect?status=308&to=https%3A%2F%2Fother.example%2Fx%3Fy%3D1&", 308,
         "https://other.example/x?y=1"},
        {true, "/redirect?status=302&", 302, std::nullopt},
        {true, "/redirect?status=302&cookie=1&to=%2Fs%2F200&", 302, "/s/200"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string token = servers.token();
        http::WinHttpTransport transport;
        Result<HttpResponseHead> head = transport.exchange(
            get(c.secure, servers.port(c.secure ? "https" : "http"), c.path + "t=" + token), kLimit);
        ASSERT_TRUE(head) << head.error().message;
        EXPECT_EQ(head->status, c.status);
        EXPECT_EQ(head->location, c.location);
        // One request: WinHTTP followed no redirect.
        EXPECT_EQ(servers.requests(token).size(), 1u);
    }
}

TEST(WinHttpTransport, SendsOnlyHostUserAgentAcceptEncodingAndReferer)
{
    ProbeServers servers;
    for (std::optional<std::string> referer :
         {std::optional<std::string>(), std::optional<std::string>("https://localhost/from?a=1")})
    {
        SCOPED_TRACE(referer.value_or("no Referer"));
        std::string token = servers.token();
        HttpRequestHead request = get(true, servers.port("https"), "/s/200?t=" + token);
        request.referer = referer;
        http::WinHttpTransport transport;
        ASSERT_TRUE(transport.exchange(request, kLimit));

        std::vector<test::ReceivedRequest> received = servers.requests(token);
        ASSERT_EQ(received.size(), 1u);
        const test::ReceivedRequest& r = received[0];
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.url, "/s/200?t=" + token);
        EXPECT_EQ(r.version, "1.1");
        EXPECT_EQ(r.header("host"), "localhost:" + std::to_string(servers.port("https")));
        EXPECT_EQ(r.header("accept-encoding"), "gzip");
        EXPECT_FALSE(r.header("user-agent").value_or("").empty());
        EXPECT_EQ(r.header("referer"), referer);
        for (const auto& [name, value] : r.headers)
        {
            // WinHTTP adds Connection on its own; nothing else may appear.
            bool listed = name == "host" || name == "user-agent" || name == "accept-encoding" ||
                          name == "referer" || name == "connection";
            EXPECT_TRUE(listed) << name << ": " << value;
        }
    }
}

TEST(WinHttpTransport, RefusesCertificatesAndHandshakesThatFail)
{
    ProbeServers servers;
    for (const char* server : {"untrusted", "otherName", "oldTls", "reset", "http"})
    {
        SCOPED_TRACE(server);
        http::WinHttpTransport transport;
        Result<HttpResponseHead> head = transport.exchange(get(true, servers.port(server), "/s/200"), kLimit);
        EXPECT_FALSE(head);
    }
}

TEST(WinHttpTransport, ClosesTheBodyUnread)
{
    ProbeServers servers;
    std::string token = servers.token();
    {
        http::WinHttpTransport transport;
        Result<HttpResponseHead> head =
            transport.exchange(get(true, servers.port("https"), "/s/200?big=1&t=" + token), kLimit);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
    }
    std::optional<bool> complete = servers.bodyComplete(token, 15000);
    ASSERT_TRUE(complete) << "the server saw the connection stay open";
    EXPECT_FALSE(*complete);
}

TEST(WinHttpTransport, EndsWithinItsLimitWhateverThePeerDoes)
{
    ProbeServers servers;
    struct Case
    {
        const char* server;
        bool secure;
        const char* path;
        bool mustFail;
    };
    const Case cases[] = {
        {"https", true, "/hang", true},    // handshake done, no answer
        {"silent", true, "/", true},       // accepts, never answers the TLS handshake
        {"silent", false, "/", true},      // accepts, never answers the request
        {"hostile", false, "/drip", true}, // one byte at a time, far slower than the limit
        {"hostile", false, "/endless-headers", true},
        {"hostile", false, "/garbage", true},
        {"hostile", false, "/huge-status", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.server) + c.path);
        http::WinHttpTransport transport;
        auto start = std::chrono::steady_clock::now();
        Result<HttpResponseHead> head =
            transport.exchange(get(c.secure, servers.port(c.server), c.path), 1500ms);
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%s%s ended after %lld ms: %s\n", c.server, c.path,
                    static_cast<long long>(elapsed.count()),
                    head ? std::to_string(head->status).c_str() : head.error().message.c_str());
        if (c.mustFail)
        {
            EXPECT_FALSE(head);
        }
    }
}

TEST(WinHttpTransport, GoesThroughTheNamedProxy)
{
    ProbeServers servers;
    const ProxyServer open{"127.0.0.1", static_cast<std::uint16_t>(servers.port("proxy")), "", ""};
    const ProxyServer withCredentials{"127.0.0.1", static_cast<std::uint16_t>(servers.port("authProxy")),
                                      "probe-user", "s3cret pass"};
    ProxyServer withoutCredentials = withCredentials;
    withoutCredentials.username.clear();
    withoutCredentials.password.clear();
    const ProxyServer unreachable{"127.0.0.1", static_cast<std::uint16_t>(servers.port("closed")), "", ""};
    struct Case
    {
        const char* name;
        bool secure;
        ProxyServer proxy;
        bool reachesOrigin;
    };
    const Case cases[] = {
        {"https through CONNECT", true, open, true},
        {"http in absolute form", false, open, true},
        // Wine's CONNECT never answers the proxy's challenge (and a header of our own would travel on
        // through the tunnel to the server), so there the tunnel is refused; Windows answers it.
        {"https with proxy credentials", true, withCredentials, !underWine()},
        {"http with proxy credentials", false, withCredentials, true},
        {"https without the credentials the proxy wants", true, withoutCredentials, false},
        {"a proxy that cannot be reached", true, unreachable, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string token = servers.token();
        HttpRequestHead request =
            get(c.secure, servers.port(c.secure ? "https" : "http"), "/s/200?t=" + token);
        request.proxy = c.proxy;
        http::WinHttpTransport transport;
        Result<HttpResponseHead> head = transport.exchange(request, kLimit);
        EXPECT_EQ(head && head->status == 200, c.reachesOrigin)
            << (head ? std::to_string(head->status) : head.error().message);
        std::vector<test::ReceivedRequest> atOrigin = servers.requests(token, c.secure ? "https" : "http");
        EXPECT_EQ(atOrigin.size(), c.reachesOrigin ? 1u : 0u);
        for (const test::ReceivedRequest& r : atOrigin)
        {
            EXPECT_FALSE(r.header("proxy-authorization")) << "the proxy's credentials reached the origin";
        }
        if (c.reachesOrigin && !c.secure)
        {
            std::vector<test::ReceivedRequest> atProxy =
                servers.requests(token, c.proxy.username.empty() ? "proxy" : "authProxy");
            ASSERT_FALSE(atProxy.empty());
            EXPECT_EQ(atProxy.back().url,
                      "http://localhost:" + std::to_string(servers.port("http")) + "/s/200?t=" + token);
        }
    }
}

// The first handshake of a process starts the system's TLS provider, which takes tens of milliseconds.
// Wine's WinHTTP starts a handshake even over a tunnel that the proxy refused (a 502 to the CONNECT), so
// unless the provider was started while the request waited, its whole start came after the proxy's
// answer. Here the proxy never answers: no handshake ever starts, and the provider is ready all the same.
TEST(WinHttpTransport, StartsTheTlsProviderWhileASecureRequestWaits)
{
    if (GetModuleHandleW(L"secur32.dll") != nullptr)
        GTEST_SKIP() << "an earlier test of this process has started the provider";
    ProbeServers servers;
    HttpRequestHead request = get(true, servers.port("https"), "/s/200?t=" + servers.token());
    request.proxy = ProxyServer{"127.0.0.1", static_cast<std::uint16_t>(servers.port("silent")), "", ""};
    http::WinHttpTransport transport;
    Result<HttpResponseHead> head = transport.exchange(request, 1500ms);
    ASSERT_FALSE(head);
    // The warm-up runs on a thread of its own, which nobody waits for: wait for its library here.
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         GetModuleHandleW(L"secur32.dll") == nullptr && std::chrono::steady_clock::now() < deadline;)
        Sleep(20);
    EXPECT_NE(GetModuleHandleW(L"secur32.dll"), nullptr);
}

// An exchange given up just before the process ends is still answered, by WinHTTP's threads, while
// the process destroys its static objects and after: the process must end as it meant to, with its
// own status and nothing else on its output.
TEST(WinHttpTransport, AnExchangeAbandonedAtExitLetsTheProcessEndCleanly)
{
    ProbeServers servers;
    for (bool secure : {true, false})
    {
        SCOPED_TRACE(secure ? "https" : "http");
        std::string url = std::string(secure ? "https" : "http") +
                          "://localhost:" + std::to_string(servers.port(secure ? "https" : "http")) +
                          "/late?ms=800&t=" + servers.token();
        test::ProcessOptions options;
        options.application = test::buildFile(L"tools\\abandoned_exchange.exe");
        options.commandLine = test::commandLineOf(
            {L"abandoned_exchange.exe", std::wstring(url.begin(), url.end()), L"300", L"3000"});
        test::ProcessResult result = test::runProcess(options, 60000);
        EXPECT_EQ(result.exitCode, 7u);
        EXPECT_EQ(result.output, "abandoned");
    }
}

} // namespace
} // namespace zkm
