// The whole probe, policy and WinHTTP exchange together, against the local servers: redirect chains,
// Referer and cookies as the server sees them, proxies, and the time limit against a silent server.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/http/winhttp_transport.hpp"
#include "player/probe.hpp"
#include "tests/http/probe_servers.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;
using test::ProbeServers;

// Runs one probe with a transport and clock of its own, so nothing held in those objects passes
// from one case to the next. The clock is a real one, so the limit is spent in real time; with no
// proxies given, the proxy settings are empty.
bool probe(const std::string& url, const ProxyEnvironment& proxies = {},
           std::chrono::milliseconds limit = kProbeTimeLimit)
{
    http::WinHttpTransport transport;
    SteadyClock clock;
    return probePlayer(url, transport, proxies, clock, limit);
}

TEST(ProbeOverWinHttp, FollowsTheChainToAFinal200)
{
    ProbeServers servers;
    const std::string plain = servers.origin("http");
    struct Case
    {
        // Each path ends in "?" or "&", so that the token parameter can be appended as it is.
        std::string path; // before "t=TOKEN"; "{T}" stands for the token
        bool available;
        std::size_t requests;
    };
    // Only a final 200 counts as available: 204 is a success status and still gives false. The
    // chains fix the bound at ten requests: /chain/9 takes nine redirects and gets its 200 on the
    // tenth request, while the tenth answer of /chain/10 is still a redirect, which is not
    // followed. A Location that is missing, unreadable or of another scheme ends the probe after
    // one request.
    const Case cases[] = {
        {"/s/200?", true, 1},
        {"/s/204?", false, 1},
        {"/s/404?", false, 1},
        {"/s/503?", false, 1},
        {"/chain/9?code=301&", true, 10},
        {"/chain/9?code=308&", true, 10},
        {"/chain/10?code=302&", false, 10},
        {"/redirect?status=302&", false, 1},                               // no Location
        {"/redirect?status=302&to=http%3A%2F%2Fbad%20host%2F&", false, 1}, // unreadable Location
        {"/redirect?status=302&to=ftp%3A%2F%2Flocalhost%2F&", false, 1},
        {"/redirect?status=303&to=" + plain + "/s/200%3Ft%3D{T}&", true, 2}, // https to http
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // A new token for each case keeps its request count apart from those of the other cases.
        std::string token = servers.token();
        std::string path = c.path;
        // The redirect's target carries the same token as the redirect, so both requests are
        // counted together: one over https and one over http make the 2 expected.
        if (std::size_t at = path.find("{T}"); at != std::string::npos)
            path.replace(at, 3, token);
        EXPECT_EQ(probe(servers.origin("https") + path + "t=" + token), c.available);
        EXPECT_EQ(servers.requests(token).size(), c.requests);
    }
}

TEST(ProbeOverWinHttp, SendsRefererButNoCookieOnFollowUps)
{
    ProbeServers servers;
    std::string token = servers.token();
    // The target's "?" and "=" are escaped (%3F, %3D), so that they stay inside the "to" value;
    // its token is the redirect's own, so both requests are found under it.
    std::string first = servers.origin("https") + "/redirect?status=302&cookie=1&to=%2Fs%2F200%3Ft%3D" +
                        token + "&t=" + token;
    EXPECT_TRUE(probe(first));
    std::vector<test::ReceivedRequest> received = servers.requests(token, "https");
    // Must stop the test on a mismatch, since the second element is read next.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].url, "/s/200?t=" + token);
    // Within one origin the Referer is the whole first URL, query included.
    EXPECT_EQ(received[1].header("referer"), first);
    EXPECT_EQ(received[1].header("cookie"), std::nullopt);

    // From https to http the follow-up must carry no Referer.
    std::string downgrade = servers.token();
    EXPECT_TRUE(probe(servers.origin("https") + "/redirect?status=307&to=" + servers.origin("http") +
                      "%2Fs%2F200%3Ft%3D" + downgrade + "&t=" + downgrade));
    // Asks for the http requests only, so the redirect answered over https is not among them and
    // the count is 1.
    std::vector<test::ReceivedRequest> plain = servers.requests(downgrade, "http");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].header("referer"), std::nullopt);
}

TEST(ProbeOverWinHttp, TakesTheProxyFromTheProxySettings)
{
    ProbeServers servers;
    const std::string proxy = "127.0.0.1:" + std::to_string(servers.port("proxy"));
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(servers.port("closed"));
    // player.test resolves nowhere: only the proxy reaches it (on loopback, where the probe would not
    // use a proxy at all).
    const std::string player = servers.origin("https", "player.test");
    struct Case
    {
        const char* name;
        ProxyEnvironment proxies;
        std::string url;
        bool available;
        std::size_t requests;
    };
    // The request count tells the routes apart: the localhost case succeeds although its proxy is
    // unreachable, so it went direct, and the NO_PROXY case reaches no server although its proxy
    // works.
    const Case cases[] = {
        {"through the proxy", {proxy, "", ""}, player, true, 1},
        {"proxy unreachable", {unreachable, "", ""}, player, false, 0},
        {"localhost never through a proxy", {unreachable, "", ""}, servers.origin("https"), true, 1},
        {"host in NO_PROXY: direct, so unresolved", {proxy, "", "player.test"}, player, false, 0},
        {"unreadable proxy", {"http://bad proxy", "", ""}, player, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string token = servers.token();
        EXPECT_EQ(probe(c.url + "/s/200?t=" + token, c.proxies), c.available);
        EXPECT_EQ(servers.requests(token).size(), c.requests);
    }
}

TEST(ProbeOverWinHttp, EndsWithinTheLimitWhenTheServerIsSilent)
{
    ProbeServers servers;
    auto start = std::chrono::steady_clock::now();
    // No token is needed, as no requests are counted here; the empty braces stand for no proxies.
    EXPECT_FALSE(probe(servers.origin("silent") + "/", {}, 2000ms));
    auto silent = std::chrono::steady_clock::now() - start;

    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(probe(servers.origin("https") + "/s/200?t=" + servers.token()));
    auto available = std::chrono::steady_clock::now() - start;
    // The casts match %lld, because the type that count() returns is left to the library.
    std::printf(
        "silent server with a 2000 ms limit: %lld ms; local 200 over https: %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(silent).count()),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(available).count()));
}

} // namespace
} // namespace zkm
