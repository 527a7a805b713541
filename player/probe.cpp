// The probe's policy: which answers are redirects, how far a chain goes, what each follow-up request
// carries, which proxy each request takes, and how the one time limit is shared by all of them.
#include "player/probe.hpp"

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "platform/url.hpp"

namespace zkm
{
namespace
{

struct Target
{
    std::string scheme;
    std::string hostName; // without port or brackets, for the proxy choice
    HttpRequestHead request;
    std::string referer; // the URL as a Referer: no user information, no fragment
};

// Only http and https URLs with a host can be requested; anything else ends the exchange.
std::optional<Target> targetOf(const std::string& text)
{
    std::optional<Url> url = parseUrl(text);
    if (!url || (url->scheme != "http" && url->scheme != "https") || !url->hasAuthority)
        return std::nullopt;
    Target target;
    target.scheme = url->scheme;
    target.hostName = hostName(*url);
    if (target.hostName.empty())
        return std::nullopt;
    std::optional<HostPort> authority = hostAndPort(*url);
    if (!authority)
        return std::nullopt;
    target.request.secure = url->scheme == "https";
    target.request.host = authority->host;
    target.request.port = authority->port.value_or(target.request.secure ? 443 : 80);
    target.request.target = url->rawPath.empty() ? "/" : url->rawPath;
    if (url->query)
        target.request.target += "?" + *url->query;

    Url shown = *url;
    shown.userInfo.reset();
    shown.fragment.clear();
    shown.rawFragment.clear();
    target.referer = serialise(shown);
    return target;
}

bool isRedirect(const HttpResponseHead& head)
{
    bool redirectStatus = head.status == 301 || head.status == 302 || head.status == 303 ||
                          head.status == 307 || head.status == 308;
    return redirectStatus && head.location && !head.location->empty();
}

using Milliseconds = std::chrono::milliseconds;

// Where each request goes. The system's proxy settings may take seconds to answer (automatic
// configuration fetches a script, or detects one on the network), so they are asked once per scheme,
// host and port in a probe, only while time is left, and never for longer than the time left.
class RouteFinder
{
  public:
    RouteFinder(const ProxyEnvironment& proxies, Clock& clock, std::chrono::steady_clock::time_point deadline)
        : m_proxies(proxies), m_clock(clock), m_deadline(deadline)
    {
    }

    // The routes in the order to try them, or how the probe ends instead.
    std::variant<std::vector<Route>, ProbeEnd> routesFor(const Target& target, const std::string& url)
    {
        Result<std::optional<Route>> byVariable = variableRoute(m_proxies, target.scheme, target.hostName);
        if (!byVariable)
            return ProbeEnd::ProxySetting;
        if (*byVariable)
            return std::vector<Route>{**byVariable};
        if (!m_proxies.system)
            return std::vector<Route>{Route()};

        const std::string key =
            target.scheme + "://" + target.request.host + ":" + std::to_string(target.request.port);
        auto known = m_answers.find(key);
        if (known == m_answers.end())
        {
            Milliseconds left = timeLeft();
            if (left.count() <= 0)
                return ProbeEnd::TimeLimit;
            SystemProxyResult answer = m_proxies.system(url, left);
            if (!answer && answer.error() == SystemProxyMiss::NotRun)
                return ProbeEnd::ProxyLookupNotRun;
            if (!answer || timeLeft().count() <= 0)
                return ProbeEnd::ProxyLookupTimeLimit;
            known = m_answers.emplace(key, std::move(*answer)).first;
        }
        Result<std::vector<Route>> routes =
            systemRoutes(known->second, target.scheme, target.hostName, target.request.port);
        if (!routes)
            return ProbeEnd::ProxySetting;
        return std::move(*routes);
    }

    Milliseconds timeLeft()
    {
        return std::chrono::duration_cast<Milliseconds>(m_deadline - m_clock.now());
    }

  private:
    const ProxyEnvironment& m_proxies;
    Clock& m_clock;
    std::chrono::steady_clock::time_point m_deadline;
    std::map<std::string, SystemProxyAnswer> m_answers;
};

} // namespace

ProbeReport probePlayerReport(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                              Clock& clock, std::chrono::milliseconds timeLimit,
                              std::optional<std::uint64_t> bodyLimit)
{
    // One limit for the whole exchange, counted from here: proxy choice, every connection and every
    // request of the chain draw on it.
    const auto start = clock.now();
    RouteFinder finder(proxies, clock, start + timeLimit);
    ProbeReport report;
    auto end = [&](ProbeEnd how) {
        report.end = how;
        report.available = how == ProbeEnd::Available;
        report.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
        return std::move(report);
    };
    std::string current(url);
    std::optional<std::string> referer;
    std::optional<std::string> location; // the Location that led to `current`
    for (int requests = 1;; ++requests)
    {
        std::optional<Target> target = targetOf(current);
        if (!target)
        {
            // Told apart for the explanation only: an address of another kind, or one not readable.
            std::optional<Url> parsed = parseUrl(current);
            bool otherKind = parsed && parsed->scheme != "http" && parsed->scheme != "https";
            report.refused = location.value_or(current);
            return end(otherKind || !location ? ProbeEnd::UnsupportedLocation : ProbeEnd::UnreadableLocation);
        }
        std::variant<std::vector<Route>, ProbeEnd> routes = finder.routesFor(*target, current);
        if (const ProbeEnd* how = std::get_if<ProbeEnd>(&routes))
        {
            if (*how == ProbeEnd::ProxySetting)
                report.refused = target->referer;
            return end(*how);
        }
        target->request.referer = referer;
        target->request.bodyLimit = bodyLimit;
        // The routes in turn: the next only when a proxy cannot be reached, and only while time is left.
        Result<HttpResponseHead> head = fail("no route");
        const std::vector<Route>& candidates = std::get<std::vector<Route>>(routes);
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            Milliseconds remaining = finder.timeLeft();
            if (remaining.count() <= 0)
                return end(ProbeEnd::TimeLimit);
            target->request.proxy = candidates[i];
            ProbeRequest& sent = report.requests.emplace_back(ProbeRequest{
                target->referer, referer, candidates[i], remaining, {}, {}, {}, ExchangeFailure::Other});
            const auto sentAt = clock.now();
            head = transport.exchange(target->request, remaining);
            sent.took = std::chrono::duration_cast<Milliseconds>(clock.now() - sentAt);
            if (head)
                break;
            sent.failure = transport.failureKind(target->request, head.error());
            sent.error = head.error();
            if (!candidates[i] || sent.failure != ExchangeFailure::ProxyUnreachable)
                return end(ProbeEnd::ExchangeFailed);
        }
        if (!head)
            return end(ProbeEnd::ExchangeFailed);
        ProbeRequest& sent = report.requests.back();
        // Moved, not copied: it may hold a download's body.
        sent.response = std::move(*head);
        const HttpResponseHead& answer = *sent.response;
        if (!isRedirect(answer))
            return end(answer.status == 200 ? ProbeEnd::Available : ProbeEnd::FinalStatus);
        if (requests == kProbeMaxRequests)
            return end(ProbeEnd::TooManyRedirects);

        std::optional<std::string> next = resolveReference(current, *answer.location);
        if (!next)
        {
            report.refused = *answer.location;
            return end(ProbeEnd::UnreadableLocation);
        }
        // A page reached over https does not reveal its address to a plain http one.
        std::optional<Url> nextUrl = parseUrl(*next);
        bool downgrade = target->scheme == "https" && nextUrl && nextUrl->scheme == "http";
        referer = downgrade ? std::nullopt : std::optional<std::string>(target->referer);
        location = answer.location;
        current = std::move(*next);
    }
}

bool probePlayer(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                 Clock& clock, std::chrono::milliseconds timeLimit)
{
    return probePlayerReport(url, transport, proxies, clock, timeLimit).available;
}

} // namespace zkm
