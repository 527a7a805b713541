// The probe's policy: which answers are redirects, how far a chain goes, what each follow-up request
// carries, which proxy each request takes, and how the one time limit is shared by all of them.
#include "player/probe.hpp"

#include <optional>
#include <string>

#include "platform/url.hpp"
#include "player/host_port.hpp"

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
    std::optional<HostPort> authority = splitHostPort(url->host);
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

} // namespace

ProbeReport probePlayerReport(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                              Clock& clock, std::chrono::milliseconds timeLimit)
{
    // One limit for the whole exchange, counted from here: proxy choice, every connection and every
    // request of the chain draw on it.
    const auto start = clock.now();
    const auto deadline = start + timeLimit;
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
        Result<std::optional<ProxyServer>> proxy =
            proxyFor(proxies, target->scheme, target->hostName, current);
        if (!proxy)
        {
            report.refused = target->referer;
            return end(ProbeEnd::ProxySetting);
        }
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
        if (remaining.count() <= 0)
            return end(ProbeEnd::TimeLimit);

        target->request.referer = referer;
        target->request.proxy = *proxy;
        ProbeRequest& sent = report.requests.emplace_back(
            ProbeRequest{target->referer, referer, *proxy, remaining, {}, {}, {}, ExchangeFailure::Other});
        const auto sentAt = clock.now();
        Result<HttpResponseHead> head = transport.exchange(target->request, remaining);
        sent.took = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - sentAt);
        if (!head)
        {
            sent.failure = transport.failureKind(target->request, head.error());
            sent.error = std::move(head.error());
            return end(ProbeEnd::ExchangeFailed);
        }
        sent.response = *head;
        if (!isRedirect(*head))
            return end(head->status == 200 ? ProbeEnd::Available : ProbeEnd::FinalStatus);
        if (requests == kProbeMaxRequests)
            return end(ProbeEnd::TooManyRedirects);

        std::optional<std::string> next = resolveReference(current, *head->location);
        if (!next)
        {
            report.refused = *head->location;
            return end(ProbeEnd::UnreadableLocation);
        }
        // A page reached over https does not reveal its address to a plain http one.
        std::optional<Url> nextUrl = parseUrl(*next);
        bool downgrade = target->scheme == "https" && nextUrl && nextUrl->scheme == "http";
        referer = downgrade ? std::nullopt : std::optional<std::string>(target->referer);
        location = head->location;
        current = std::move(*next);
    }
}

bool probePlayer(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                 Clock& clock, std::chrono::milliseconds timeLimit)
{
    return probePlayerReport(url, transport, proxies, clock, timeLimit).available;
}

} // namespace zkm
