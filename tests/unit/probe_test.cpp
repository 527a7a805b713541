// The probe's policy over a scripted transport: redirect chains, Referer, proxies per hop and the
// one time limit shared by every request.
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

#include "platform/fake_clock.hpp"
#include "player/probe.hpp"
#include "update/download.hpp"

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
    std::string body = "the body";
};

struct Sent
{
    std::string url; // scheme://host:port/target, rebuilt from the request
    std::optional<std::string> referer;
    std::optional<ProxyServer> proxy;
    std::chrono::milliseconds timeLimit;
    std::optional<std::uint64_t> bodyLimit = std::nullopt;
};

// Answers each URL as scripted (404 for anything else) and lets the clock run as the step says.
class ScriptedTransport final : public HttpTransport
{
  public:
    explicit ScriptedTransport(FakeClock& clock) : m_clock(clock)
    {
    }
    std::map<std::string, Step> steps;
    std::set<std::string> unreachableProxies;
    std::vector<Sent> sent;

    ExchangeFailure failureKind(const HttpRequestHead&, const Error& error) const override
    {
        return error.message == "proxy unreachable" ? ExchangeFailure::ProxyUnreachable
                                                    : ExchangeFailure::Other;
    }

    Result<HttpResponseHead> exchange(const HttpRequestHead& request,
                                      std::chrono::milliseconds timeLimit) override
    {
        std::string url = std::string(request.secure ? "https://" : "http://") + request.host + ":" +
                          std::to_string(request.port) + request.target;
        sent.push_back({url, request.referer, request.proxy, timeLimit, request.bodyLimit});
        if (request.proxy && unreachableProxies.contains(request.proxy->host))
        {
            m_clock.time += 10ms;
            return fail("proxy unreachable");
        }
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
        // As the transports do: a body only for a 200 answer to a request that asks for one.
        if (!request.bodyLimit || step.status != 200)
            step.body.clear();
        else if (step.body.size() > *request.bodyLimit)
            return fail("the answer is longer than " + std::to_string(*request.bodyLimit) + " bytes");
        return HttpResponseHead{step.status, step.location, step.body};
    }

  private:
    FakeClock& m_clock;
};

const std::string kPlayer = "https://music.example.org/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows";
const std::string kPlayerSent = "https://music.example.org:443/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows";

// The system's proxy settings: one answer for every URL, each lookup taking `takes` on the clock, or
// the time it is given when that is less (then with no answer); none at once when it cannot run.
struct SystemLookups
{
    SystemProxyAnswer answer;
    std::chrono::milliseconds takes{};
    bool cannotRun = false; // no thread could be had for the lookup
    struct Asked
    {
        std::string url;
        std::chrono::milliseconds timeLimit;
    };
    std::vector<Asked> asked;

    SystemProxyLookup lookup(FakeClock& clock)
    {
        return
            [this, &clock](std::string_view url, std::chrono::milliseconds timeLimit) -> SystemProxyResult {
                asked.push_back({std::string(url), timeLimit});
                if (cannotRun)
                    return std::unexpected(SystemProxyMiss::NotRun);
                if (takes >= timeLimit)
                {
                    clock.time += timeLimit;
                    return std::unexpected(SystemProxyMiss::TimeLimit);
                }
                clock.time += takes;
                return answer;
            };
    }
};

struct Probe
{
    FakeClock clock;
    ScriptedTransport transport{clock};
    ProxyEnvironment proxies;
    SystemLookups system;

    void askTheSystem(SystemProxyAnswer answer, std::chrono::milliseconds takes = 0ms)
    {
        system.answer = std::move(answer);
        system.takes = takes;
        proxies.system = system.lookup(clock);
    }
    ProbeReport report(const std::string& url = kPlayer)
    {
        return probePlayerReport(url, transport, proxies, clock);
    }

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

TEST(Probe, AsksTheSystemOnlyWhenNoVariableDecides)
{
    struct Case
    {
        const char* name;
        ProxyEnvironment variables;
        std::string url;
        bool asked;
        std::string via; // the proxy's host; "" for direct
    };
    const Case cases[] = {
        {"no variable", {}, kPlayer, true, "a"},
        {"the variable of the scheme", {"http://env:1", "", ""}, kPlayer, false, "env"},
        {"NO_PROXY", {"", "", "music.example.org"}, kPlayer, false, ""},
        {"localhost", {}, "https://localhost/", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Probe probe;
        probe.proxies = c.variables;
        probe.askTheSystem({"a:1", ""});
        (void)probe.run(c.url);
        EXPECT_EQ(probe.system.asked.size(), c.asked ? 1u : 0u);
        ASSERT_EQ(probe.transport.sent.size(), 1u);
        const std::optional<ProxyServer>& proxy = probe.transport.sent[0].proxy;
        EXPECT_EQ(proxy ? proxy->host : "", c.via);
    }
}

// Automatic configuration may take seconds per lookup: once per scheme, host and port, and only
// within the one time limit, which the lookups share with the requests.
TEST(Probe, AsksTheSystemOncePerSchemeHostAndPortWithinTheTimeLimit)
{
    Probe sameHost;
    sameHost.askTheSystem({"a:1", ""}, 5000ms);
    sameHost.transport.steps[kPlayerSent] = {302, "/a"};
    sameHost.transport.steps["https://music.example.org:443/a"] = {302, "/b"};
    sameHost.transport.steps["https://music.example.org:443/b"] = {200};
    EXPECT_TRUE(sameHost.run());
    ASSERT_EQ(sameHost.system.asked.size(), 1u);
    EXPECT_EQ(sameHost.system.asked[0].url, kPlayer);
    EXPECT_EQ(sameHost.system.asked[0].timeLimit, 12000ms);
    EXPECT_EQ(sameHost.transport.sent.size(), 3u);
    EXPECT_EQ(sameHost.transport.sent[0].timeLimit, 7000ms);

    // Three origins (another port is another one): the third lookup gets the 2 s that are left, runs
    // out, and the probe ends at its limit, not 3 s later.
    Probe threeOrigins;
    threeOrigins.askTheSystem({"a:1", ""}, 5000ms);
    threeOrigins.transport.steps[kPlayerSent] = {302, "https://cdn.example.net/a"};
    threeOrigins.transport.steps["https://cdn.example.net:443/a"] = {302, "https://cdn.example.net:8443/b"};
    ProbeReport report = threeOrigins.report();
    EXPECT_EQ(report.end, ProbeEnd::ProxyLookupTimeLimit);
    EXPECT_EQ(report.elapsed, 12000ms);
    ASSERT_EQ(threeOrigins.system.asked.size(), 3u);
    EXPECT_EQ(threeOrigins.system.asked[1].timeLimit, 6990ms);
    EXPECT_EQ(threeOrigins.system.asked[2].timeLimit, 1980ms);
    EXPECT_EQ(threeOrigins.transport.sent.size(), 2u);

    // No lookup starts once the time is up.
    Probe spent;
    spent.askTheSystem({"a:1", ""}, 0ms);
    spent.transport.steps[kPlayerSent] = {302, "https://cdn.example.net/a", 12000ms};
    EXPECT_EQ(spent.report().end, ProbeEnd::TimeLimit);
    EXPECT_EQ(spent.system.asked.size(), 1u);
}

// A lookup that could not run (no thread for it) ends the probe at once, and is not told as the time
// limit running out.
TEST(Probe, TellsALookupThatCouldNotRunFromTheTimeLimit)
{
    Probe probe;
    probe.askTheSystem({"a:1", ""});
    probe.system.cannotRun = true;
    ProbeReport report = probe.report();
    EXPECT_EQ(report.end, ProbeEnd::ProxyLookupNotRun);
    EXPECT_FALSE(report.available);
    EXPECT_EQ(report.elapsed, 0ms);
    EXPECT_EQ(probe.system.asked.size(), 1u);
    EXPECT_TRUE(probe.transport.sent.empty());
}

// The answer's next proxy (or DIRECT) carries the request when a proxy cannot be reached, within the
// time limit; any other failure ends the probe.
TEST(Probe, TriesTheAnswersNextRouteWhenAProxyCannotBeReached)
{
    struct Case
    {
        const char* name;
        std::string proxies;
        std::set<std::string> unreachable;
        bool connectionFails;
        std::vector<std::string> triedVia; // "" for direct
        bool available;
    };
    const Case cases[] = {
        {"first reachable", "a:1;b:2", {}, false, {"a"}, true},
        {"first unreachable", "a:1;b:2", {"a"}, false, {"a", "b"}, true},
        {"then direct", "a:1;DIRECT", {"a"}, false, {"a", ""}, true},
        {"none reachable", "a:1;b:2", {"a", "b"}, false, {"a", "b"}, false},
        {"another failure ends it", "a:1;b:2", {}, true, {"a"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Probe probe;
        probe.askTheSystem({c.proxies, ""});
        probe.transport.unreachableProxies = c.unreachable;
        probe.transport.steps[kPlayerSent] = {200, std::nullopt, 10ms, c.connectionFails};
        ProbeReport report = probe.report();
        EXPECT_EQ(report.available, c.available);
        std::vector<std::string> via;
        for (const Sent& sent : probe.transport.sent)
            via.push_back(sent.proxy ? sent.proxy->host : "");
        EXPECT_EQ(via, c.triedVia);
        EXPECT_EQ(report.requests.size(), c.triedVia.size());
        EXPECT_EQ(probe.system.asked.size(), 1u);
    }

    // The next route gets what is left of the time, and none is tried once it is up.
    Probe late;
    late.askTheSystem({"a:1;b:2", ""});
    late.transport.unreachableProxies = {"a"};
    late.transport.steps[kPlayerSent] = {200};
    // The unreachable proxy takes the 10 ms that the probe is given.
    EXPECT_FALSE(probePlayer(kPlayer, late.transport, late.proxies, late.clock, 10ms));
    EXPECT_EQ(late.transport.sent.size(), 1u);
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
        {"proxy refused, no other route",
         {{kPlayerSent, {200, std::nullopt, 10ms, true}}},
         {"http://proxy.lan:1", "", ""},
         ProbeEnd::ExchangeFailed,
         1,
         ""},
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

// The UI thread sleeps while it waits: the delivery wakes it, once, and never after the wait has ended.
TEST(ProbeOutcome, WakesTheWaiterOnceOnDeliveryWhileWatched)
{
    int wakes = 0;
    ProbeOutcome outcome;
    {
        ProbeOutcome::Watch watch = outcome.whenDelivered([&] { ++wakes; });
        EXPECT_EQ(outcome.get(), std::nullopt);
        std::thread([&] { outcome.deliver(true); }).join();
        outcome.deliver(false); // the first delivery stands
    }
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(outcome.get(), true);

    // Delivered already: nothing to wake, get() tells.
    {
        ProbeOutcome::Watch watch = outcome.whenDelivered([&] { ++wakes; });
    }
    // The wait has ended (the window was closed) before the probe did: nothing runs.
    ProbeOutcome late;
    {
        ProbeOutcome::Watch watch = late.whenDelivered([&] { ++wakes; });
    }
    late.deliver(false);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(late.get(), false);
}

// The update's downloads take the probe's rules: its redirects, its one time limit, and the body's cap
// on every request of the chain; what ends a download is said in a few words.
TEST(UpdateDownload, FollowsTheProbesRulesAndReturnsTheFinalBody)
{
    FakeClock clock;
    ScriptedTransport transport(clock);
    const std::string manifest = "https://music.example.org/ZORVEK/KALMIRO/WEB/MUSIC/windows/update.json";
    transport.steps[manifest.substr(0, 25) + ":443" + manifest.substr(25)] = Step{302, "/cdn/update.json"};
    transport.steps["https://music.example.org:443/cdn/update.json"] = Step{200};
    Result<std::string> body = downloadUpdateFile(manifest, transport, ProxyEnvironment{}, clock, 20s, 4096);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(*body, "the body");
    ASSERT_EQ(transport.sent.size(), 2u);
    for (const Sent& sent : transport.sent)
        EXPECT_EQ(sent.bodyLimit, 4096u);
    EXPECT_EQ(transport.sent[1].timeLimit, 20s - 10ms);

    struct Case
    {
        const char* name;
        Step step;
        std::uint64_t limit;
        std::string error;
    };
    const Case cases[] = {
        {"another status", Step{404}, 4096, "the server answered 404"},
        {"a longer body", Step{200}, 5, "the answer is longer than 5 bytes"},
        {"a slow server", Step{200, std::nullopt, 21s}, 4096, "timed out"},
        {"a refused connection", Step{200, std::nullopt, 10ms, true}, 4096, "connection refused"},
        {"an endless redirect", Step{302, "/x"}, 4096, "too many redirects"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeClock caseClock;
        ScriptedTransport scripted(caseClock);
        scripted.steps["https://music.example.org:443/x"] = c.step;
        Result<std::string> failed = downloadUpdateFile("https://music.example.org/x", scripted,
                                                        ProxyEnvironment{}, caseClock, 20s, c.limit);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, c.error);
    }
}

} // namespace
} // namespace zkm
