// The probe's policy over a scripted transport: redirect chains, Referer, proxies per hop and the
// one time limit shared by every request.
#include <gtest/gtest.h>
#include <map>

#include "platform/fake_clock.hpp"
#include "player/probe.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;

struct Step
{
    Step(int status_ = 200, std::optional<std::string> location_ = std::nullopt,
         std::chrono::milliseconds takes_ = 10ms, bool fails_ = false)
        : status(status_), location(std::move(location_)), takes(takes_), fails(fails_)
    {
    }
    int status;
    std::optional<std::string> location;
    std::chrono::milliseconds takes;
    bool fails;
};

struct Sent
{
    std::string url; // scheme://host:port/target, rebuilt from the request
    std::optional<std::string> referer;
    std::optional<ProxyServer> proxy;
    std::chrono::milliseconds timeLimit;
};

// Answers each URL as scripted (404 for anything else) and lets the clock run as the step says.
class ScriptedTransport final : public HttpTransport
{
  public:
    explicit ScriptedTransport(FakeClock& clock) : m_clock(clock)
    {
    }
    std::map<std::string, Step> steps;
    std::vector<Sent> sent;

    Result<HttpResponseHead> exchange(const HttpRequestHead& request,
                                      std::chrono::milliseconds timeLimit) override
    {
        std::string url = std::string(request.secure ? "https://" : "http://") + request.host + ":" +
                          std::to_string(request.port) + request.target;
        sent.push_back({url, request.referer, request.proxy, timeLimit});
        auto found = steps.find(url);
        Step step = found == steps.end() ? Step{404} : found->second;
        if (step.takes > timeLimit)
        {
            m_clock.time += timeLimit;
            return fail("timed out");
        }
        m_clock.time += step.takes;
        if (step.fails)
            return fail("connection refused");
        return HttpResponseHead{step.status, step.location};
    }

  private:
    FakeClock& m_clock;
};

const std::string kPlayer = "https://music.example.org/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows";
const std::string kPlayerSent = "https://music.example.org:443/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows";

struct Probe
{
    FakeClock clock;
    ScriptedTransport transport{clock};
    ProxyEnvironment proxies;

    bool run(const std::string& url = kPlayer)
    {
        return probePlayer(url, transport, proxies, clock);
    }
    std::vector<std::string> urls() const
    {
        std::vector<std::string> out;
        for (const Sent& s : transport.sent)
            out.push_back(s.url);
        return out;
    }
};

TEST(Probe, AvailableOnlyForAFinalStatus200)
{
    struct Case
    {
        Step answer;
        bool available;
    };
    const Case cases[] = {
        {{200}, true},
        {{204}, false},
        {{206}, false},
        {{300, "/elsewhere"}, false},
        {{304, "/elsewhere"}, false},
        {{404}, false},
        {{500}, false},
        {{503}, false},
        {{302}, false},     // a redirect status without Location is final
        {{301, ""}, false}, // so is one with an empty Location
        {{200, std::nullopt, 10ms, true}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer.status);
        Probe probe;
        probe.transport.steps[kPlayerSent] = c.answer;
        EXPECT_EQ(probe.run(), c.available);
        EXPECT_EQ(probe.urls(), std::vector<std::string>{kPlayerSent});
        EXPECT_EQ(probe.transport.sent[0].referer, std::nullopt);
        EXPECT_EQ(probe.transport.sent[0].timeLimit, 12000ms);
    }
}

TEST(Probe, FollowsEachRedirectStatusWithReferer)
{
    for (int status : {301, 302, 303, 307, 308})
    {
        SCOPED_TRACE(status);
        Probe probe;
        probe.transport.steps[kPlayerSent] = {status, "../../next?a=1#frag"};
        probe.transport.steps["https://music.example.org:443/ZORVEK/KALMIRO/next?a=1"] = {
            status, "https://ana:secret@cdn.example.net:8443/p"};
        probe.transport.steps["https://cdn.example.net:8443/p"] = {status, "//other.example/end"};
        probe.transport.steps["https://other.example:443/end"] = {200};
        EXPECT_TRUE(probe.run());
        ASSERT_EQ(probe.transport.sent.size(), 4u);
        EXPECT_EQ(probe.transport.sent[1].referer, kPlayer);
        EXPECT_EQ(probe.transport.sent[2].referer, "https://music.example.org/ZORVEK/KALMIRO/next?a=1");
        // User information never goes into a Referer.
        EXPECT_EQ(probe.transport.sent[3].referer, "https://cdn.example.net:8443/p");
    }
}

TEST(Probe, AllowsTenRequestsInAnExchange)
{
    for (int redirects : {9, 10})
    {
        SCOPED_TRACE(redirects);
        Probe probe;
        std::string url = kPlayer;
        probe.transport.steps[kPlayerSent] = {302, "/hop/1"};
        for (int i = 1; i < redirects; ++i)
            probe.transport.steps["https://music.example.org:443/hop/" + std::to_string(i)] = {
                307, "/hop/" + std::to_string(i + 1)};
        probe.transport.steps["https://music.example.org:443/hop/" + std::to_string(redirects)] = {200};
        EXPECT_EQ(probe.run(), redirects == 9);
        EXPECT_EQ(probe.transport.sent.size(), 10u);
    }
}

TEST(Probe, HttpsToHttpGoesWithoutReferer)
{
    Probe probe;
    probe.transport.steps[kPlayerSent] = {302, "http://music.example.org/plain"};
    probe.transport.steps["http://music.example.org:80/plain"] = {301, "https://music.example.org/back"};
    probe.transport.steps["https://music.example.org:443/back"] = {200};
    EXPECT_TRUE(probe.run());
    ASSERT_EQ(probe.transport.sent.size(), 3u);
    EXPECT_EQ(probe.transport.sent[1].referer, std::nullopt);
    EXPECT_FALSE(probe.transport.sent[1].proxy);
    // Upgrading reveals nothing new: http to https keeps it.
    EXPECT_EQ(probe.transport.sent[2].referer, "http://music.example.org/plain");
}

TEST(Probe, EndsOnLocationsItCannotFollow)
{
    for (std::string location : {"ftp://music.example.org/x", "javascript:alert(1)", "http://bad host/",
                                 "https://music.example.org:99999/", "https:///nohost", "file:///C:/x"})
    {
        SCOPED_TRACE(location);
        Probe probe;
        probe.transport.steps[kPlayerSent] = {302, location};
        EXPECT_FALSE(probe.run());
        EXPECT_EQ(probe.transport.sent.size(), 1u);
    }
}

TEST(Probe, SharesOneTimeLimitAcrossTheChain)
{
    Probe probe;
    probe.transport.steps[kPlayerSent] = {302, "/a", 5000ms};
    probe.transport.steps["https://music.example.org:443/a"] = {302, "/b", 5000ms};
    probe.transport.steps["https://music.example.org:443/b"] = {200, std::nullopt, 2500ms};
    EXPECT_FALSE(probe.run());
    ASSERT_EQ(probe.transport.sent.size(), 3u);
    EXPECT_EQ(probe.transport.sent[0].timeLimit, 12000ms);
    EXPECT_EQ(probe.transport.sent[1].timeLimit, 7000ms);
    EXPECT_EQ(probe.transport.sent[2].timeLimit, 2000ms);

    // A chain that used the whole limit sends nothing more.
    Probe spent;
    spent.transport.steps[kPlayerSent] = {302, "/a", 12000ms};
    EXPECT_FALSE(spent.run());
    EXPECT_EQ(spent.transport.sent.size(), 1u);
}

TEST(Probe, ChoosesTheProxyForEachRequest)
{
    Probe probe;
    probe.proxies = {"http://u:p@proxy.lan:3128", "proxy.lan:8080", "cdn.example.net"};
    probe.transport.steps[kPlayerSent] = {302, "http://music.example.org/plain"};
    probe.transport.steps["http://music.example.org:80/plain"] = {302, "https://cdn.example.net/x"};
    probe.transport.steps["https://cdn.example.net:443/x"] = {302, "https://localhost/y"};
    probe.transport.steps["https://localhost:443/y"] = {200};
    EXPECT_TRUE(probe.run());
    ASSERT_EQ(probe.transport.sent.size(), 4u);
    EXPECT_EQ(probe.transport.sent[0].proxy, (ProxyServer{"proxy.lan", 3128, "u", "p"}));
    EXPECT_EQ(probe.transport.sent[1].proxy, (ProxyServer{"proxy.lan", 8080, "", ""}));
    EXPECT_EQ(probe.transport.sent[2].proxy, std::nullopt); // in NO_PROXY
    EXPECT_EQ(probe.transport.sent[3].proxy, std::nullopt); // localhost
}

TEST(Probe, AnUnreadableProxyFailsWithoutSending)
{
    Probe probe;
    probe.proxies.httpsProxy = "http://bad proxy:3128";
    probe.transport.steps[kPlayerSent] = {200};
    EXPECT_FALSE(probe.run());
    EXPECT_TRUE(probe.transport.sent.empty());
}

// The report records the decision the probe made and what led to it; the decision stays the one above.
TEST(Probe, ReportsWhereAndWhyTheExchangeEnded)
{
    struct Case
    {
        const char* name;
        std::map<std::string, Step> steps;
        ProxyEnvironment proxies;
        ProbeEnd end;
        std::size_t requests;
        std::string refused;
    };
    const std::string hop = "https://music.example.org:443/hop";
    const Case cases[] = {
        {"200", {{kPlayerSent, {200}}}, {}, ProbeEnd::Available, 1, ""},
        {"404", {{kPlayerSent, {404}}}, {}, ProbeEnd::FinalStatus, 1, ""},
        {"redirect without Location", {{kPlayerSent, {302}}}, {}, ProbeEnd::FinalStatus, 1, ""},
        {"transport failure",
         {{kPlayerSent, {200, std::nullopt, 10ms, true}}},
         {},
         ProbeEnd::ExchangeFailed,
         1,
         ""},
        {"loop",
         {{kPlayerSent, {302, "/hop"}}, {hop, {302, "/hop"}}},
         {},
         ProbeEnd::TooManyRedirects,
         10,
         ""},
        {"unreadable Location",
         {{kPlayerSent, {302, "http://bad host/"}}},
         {},
         ProbeEnd::UnreadableLocation,
         1,
         "http://bad host/"},
        {"file Location",
         {{kPlayerSent, {301, "file:///C:/x"}}},
         {},
         ProbeEnd::UnsupportedLocation,
         1,
         "file:///C:/x"},
        {"proxy setting", {}, {"socks5://proxy.lan", "", ""}, ProbeEnd::ProxySetting, 0, kPlayer},
        {"time spent in the chain", {{kPlayerSent, {302, "/hop", 12000ms}}}, {}, ProbeEnd::TimeLimit, 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Probe probe;
        probe.transport.steps = c.steps;
        probe.proxies = c.proxies;
        ProbeReport report = probePlayerReport(kPlayer, probe.transport, probe.proxies, probe.clock);
        EXPECT_EQ(report.end, c.end);
        EXPECT_EQ(report.available, c.end == ProbeEnd::Available);
        EXPECT_EQ(report.available, probePlayer(kPlayer, probe.transport, probe.proxies, probe.clock));
        EXPECT_EQ(report.requests.size(), c.requests);
        EXPECT_EQ(report.refused, c.refused);
    }
}

TEST(Probe, RecordsEachRequestAsSentAndAnswered)
{
    Probe probe;
    probe.proxies = {"http://u:p@proxy.lan:3128", "", ""};
    probe.transport.steps[kPlayerSent] = {302, "https://ana:secret@cdn.example.net/p", 40ms};
    probe.transport.steps["https://cdn.example.net:443/p"] = {503, std::nullopt, 25ms};
    ProbeReport report = probePlayerReport(kPlayer, probe.transport, probe.proxies, probe.clock);
    ASSERT_EQ(report.requests.size(), 2u);
    const ProbeRequest& first = report.requests[0];
    EXPECT_EQ(first.url, kPlayer);
    EXPECT_EQ(first.referer, std::nullopt);
    EXPECT_EQ(first.proxy, (ProxyServer{"proxy.lan", 3128, "u", "p"}));
    EXPECT_EQ(first.timeLeft, 12000ms);
    EXPECT_EQ(first.took, 40ms);
    ASSERT_TRUE(first.response);
    EXPECT_EQ(first.response->status, 302);
    // The URL as recorded carries no user information.
    EXPECT_EQ(report.requests[1].url, "https://cdn.example.net/p");
    EXPECT_EQ(report.requests[1].referer, kPlayer);
    EXPECT_EQ(report.requests[1].timeLeft, 11960ms);
    EXPECT_EQ(report.elapsed, 65ms);
}

} // namespace
} // namespace zkm
