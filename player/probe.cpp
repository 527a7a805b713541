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

bool probePlayer(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                 Clock& clock, std::chrono::milliseconds timeLimit)
{
    // One limit for the whole exchange, counted from here: proxy choice, every connection and every
    // request of the chain draw on it.
    const auto deadline = clock.now() + timeLimit;
    std::string current(url);
    std::optional<std::string> referer;
    for (int requests = 1;; ++requests)
    {
        std::optional<Target> target = targetOf(current);
        if (!target)
            return false;
        Result<std::optional<ProxyServer>> proxy =
            proxyFor(proxies, target->scheme, target->hostName, current);
        if (!proxy)
            return false;
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
        if (remaining.count() <= 0)
            return false;

        target->request.referer = referer;
        target->request.proxy = *proxy;
        Result<HttpResponseHead> head = transport.exchange(target->request, remaining);
        if (!head)
            return false;
        if (!isRedirect(*head))
            return head->status == 200;
        if (requests == kProbeMaxRequests)
            return false;

        std::optional<std::string> next = resolveReference(current, *head->location);
        if (!next)
            return false;
        // A page reached over https does not reveal its address to a plain http one.
        std::optional<Url> nextUrl = parseUrl(*next);
        bool downgrade = target->scheme == "https" && nextUrl && nextUrl->scheme == "http";
        referer = downgrade ? std::nullopt : std::optional<std::string>(target->referer);
        current = std::move(*next);
    }
}

} // namespace zkm
