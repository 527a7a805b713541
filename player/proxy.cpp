// Proxy choice from the environment, the way command-line HTTP clients read the same variables: the
// upper-case name first, a bypass list of names, suffixes, addresses and ranges, and local hosts never
// proxied. Where no variable names a proxy for a request's scheme, the system's answer for the URL
// decides, read the way Windows writes it, so that the request goes the way the browser engine's do.
#include "player/proxy.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/ascii.hpp"
#include "platform/ip_address.hpp"
#include "platform/url.hpp"

namespace zkm
{
namespace
{

struct IpAddress
{
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{}; // IPv4 in the first four

    int bits() const
    {
        return v6 ? 128 : 32;
    }
};

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A prefix length or a port: one to `maxDigits` decimal digits.
std::optional<unsigned> parseDecimal(std::string_view digits, std::size_t maxDigits)
{
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    unsigned value = 0;
    for (char c : digits)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::optional<IpAddress> ipv4Address(std::string_view text)
{
    std::optional<Ipv4Bytes> v4 = parseIpv4(text);
    if (!v4)
        return std::nullopt;
    IpAddress address;
    std::copy(v4->begin(), v4->end(), address.bytes.begin());
    return address;
}

std::optional<IpAddress> ipv6Address(std::string_view text)
{
    std::optional<Ipv6Bytes> v6 = parseIpv6(text);
    if (!v6)
        return std::nullopt;
    // An IPv4-mapped address is the IPv4 address it maps.
    static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(kMapped.begin(), kMapped.end(), v6->begin()))
    {
        IpAddress v4;
        std::copy(v6->begin() + 12, v6->end(), v4.bytes.begin());
        return v4;
    }
    IpAddress address;
    address.v6 = true;
    address.bytes = *v6;
    return address;
}

// A host as written in a URL or in the bypass list: "[...]" or a bare IPv6 address, or dotted IPv4.
std::optional<IpAddress> parseIp(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return ipv6Address(host.substr(1, host.size() - 2));
    if (host.find(':') != std::string_view::npos)
        return ipv6Address(host);
    return ipv4Address(host);
}

bool samePrefix(const IpAddress& a, const IpAddress& b, int bits)
{
    if (a.v6 != b.v6)
        return false;
    for (std::size_t i = 0; bits > 0; ++i, bits -= 8)
    {
        std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
        if ((a.bytes[i] & mask) != (b.bytes[i] & mask))
            return false;
    }
    return true;
}

bool isLoopback(const IpAddress& address)
{
    if (!address.v6)
        return address.bytes[0] == 127;
    IpAddress one;
    one.v6 = true;
    one.bytes[15] = 1;
    return address.bytes == one.bytes;
}

std::string_view withoutTrailingDot(std::string_view name)
{
    if (name.ends_with('.'))
        name.remove_suffix(1);
    return name;
}

bool matchesEntry(std::string_view entry, const std::string& host, const std::optional<IpAddress>& hostIp)
{
    if (std::size_t slash = entry.find('/'); slash != std::string_view::npos)
    {
        std::optional<IpAddress> network = parseIp(entry.substr(0, slash));
        if (!network || !hostIp)
            return false;
        std::optional<unsigned> bits = parseDecimal(entry.substr(slash + 1), 3);
        if (!bits || static_cast<int>(*bits) > network->bits())
            return false;
        return samePrefix(*network, *hostIp, static_cast<int>(*bits));
    }
    if (std::optional<IpAddress> address = parseIp(entry))
        return hostIp && samePrefix(*address, *hostIp, address->bits());
    // A name: the host itself or any name below it. "*.example.org", ".example.org" and
    // "example.org" all mean the domain.
    if (entry.starts_with("*."))
        entry.remove_prefix(2);
    else if (entry.starts_with('.'))
        entry.remove_prefix(1);
    std::string name = asciiLowered(withoutTrailingDot(entry));
    if (name.empty() || hostIp)
        return false;
    return host == name ||
           (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

std::string firstSet(const EnvironmentReader& variable, std::string_view upper, std::string_view lower)
{
    for (std::string_view name : {upper, lower})
    {
        std::optional<std::string> value = variable(name);
        if (value && !value->empty())
            return *value;
    }
    return {};
}

} // namespace

ProxyEnvironment readProxyEnvironment(const EnvironmentReader& variable)
{
    return ProxyEnvironment{
        .httpsProxy = firstSet(variable, "HTTPS_PROXY", "https_proxy"),
        .httpProxy = firstSet(variable, "HTTP_PROXY", "http_proxy"),
        .noProxy = firstSet(variable, "NO_PROXY", "no_proxy"),
    };
}

const ProxyEnvironment& processProxyEnvironment(const EnvironmentReader& variable)
{
    static const ProxyEnvironment environment = readProxyEnvironment(variable);
    return environment;
}

bool reachedDirectly(std::string_view noProxy, std::string_view host)
{
    std::string name = asciiLowered(withoutTrailingDot(host));
    std::optional<IpAddress> hostIp = parseIp(name);
    if (name == "localhost" || (hostIp && isLoopback(*hostIp)))
        return true;
    while (!noProxy.empty())
    {
        std::size_t comma = noProxy.find(',');
        std::string_view entry = trim(noProxy.substr(0, comma));
        noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
        if (entry == "*" || (!entry.empty() && matchesEntry(entry, name, hostIp)))
            return true;
    }
    return false;
}

// Windows separates the entries of its lists with ";", and writes "," and white space too.
std::vector<std::string_view> systemListEntries(std::string_view list)
{
    std::vector<std::string_view> entries;
    while (!list.empty())
    {
        std::size_t end = list.find_first_of(";, \t\r\n");
        std::string_view entry = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (!entry.empty())
            entries.push_back(entry);
    }
    return entries;
}

namespace
{

// A proxy value is a URL; without "://" it is read as an http proxy's address ("proxy.lan:3128"). Only
// http proxies can carry the request (an https one would need TLS to the proxy itself, a SOCKS one
// another protocol): any other scheme fails rather than being ignored.
Result<ProxyServer> readProxy(std::string_view value)
{
    std::string text =
        value.find("://") == std::string_view::npos ? "http://" + std::string(value) : std::string(value);
    std::optional<Url> url = parseUrl(text);
    if (!url || url->scheme != "http" || !url->hasAuthority)
        return fail("the proxy setting cannot be read");
    std::optional<HostPort> authority = hostAndPort(*url);
    if (!authority || authority->host.empty())
        return fail("the proxy setting cannot be read");
    ProxyServer proxy;
    proxy.host = authority->host;
    proxy.port = authority->port.value_or(80);
    // The first ":" as written separates user and password: split before decoding, so an escaped
    // "%3A" stays inside the user name.
    if (url->rawUserInfo)
    {
        std::string_view raw = *url->rawUserInfo;
        std::size_t split = raw.find(':');
        proxy.username = percentDecoded(raw.substr(0, split));
        if (split != std::string_view::npos)
            proxy.password = percentDecoded(raw.substr(split + 1));
    }
    return proxy;
}

template <class Visit> void forEachListEntry(std::string_view list, Visit visit)
{
    for (std::string_view entry : systemListEntries(list))
        if (visit(entry))
            return;
}

// "*" stands for any run of characters, letter case aside.
bool wildcardMatch(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size())
    {
        if (p < pattern.size() && pattern[p] == '*')
        {
            star = p++;
            resume = t;
        }
        else if (p < pattern.size() && asciiLower(pattern[p]) == asciiLower(text[t]))
        {
            ++p;
            ++t;
        }
        else if (star != std::string_view::npos)
        {
            p = star + 1;
            t = ++resume;
        }
        else
        {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// An entry's host part and its port, if it names one: "host:8080", "[fe80::1]:8080", "[fe80::1]";
// an IPv6 address without brackets has no port. Nullopt when the port is not a number.
std::optional<HostPort> splitBypassEntry(std::string_view entry)
{
    if (entry.starts_with('['))
    {
        std::size_t close = entry.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string_view after = entry.substr(close + 1);
        HostPort result{std::string(entry.substr(1, close - 1)), std::nullopt};
        if (after.empty())
            return result;
        if (!after.starts_with(':'))
            return std::nullopt;
        std::optional<unsigned> port = parseDecimal(after.substr(1), 5);
        if (!port || *port == 0 || *port > 65535)
            return std::nullopt;
        result.port = static_cast<std::uint16_t>(*port);
        return result;
    }
    if (std::count(entry.begin(), entry.end(), ':') > 1)
        return HostPort{std::string(entry), std::nullopt};
    return splitHostPort(entry);
}

// One entry of the system's bypass list, read as Windows and the engine read it: "<local>" (any letter
// case) names every host without a dot; other entries are an optional scheme ("https://"), then a host
// pattern with "*" wildcards (".example.org" standing for "*.example.org"), an IP address (IPv6 in
// brackets when a port follows) or an address range ("10.0.0.0/8"), then an optional port that the
// request's port must match.
bool bypassEntryMatches(std::string_view entry, std::string_view scheme, const std::string& name,
                        const std::optional<IpAddress>& hostIp, std::uint16_t port)
{
    if (equalsIgnoringAsciiCase(entry, "<local>"))
        return name.find('.') == std::string::npos && name.find(':') == std::string::npos;
    if (std::size_t separator = entry.find("://"); separator != std::string_view::npos)
    {
        std::string_view entryScheme = entry.substr(0, separator);
        if (entryScheme != "*" && !equalsIgnoringAsciiCase(entryScheme, scheme))
            return false;
        entry.remove_prefix(separator + 3);
    }
    std::optional<HostPort> hostPort = splitBypassEntry(entry);
    if (!hostPort || hostPort->host.empty())
        return false;
    if (hostPort->port && *hostPort->port != port)
        return false;
    std::string_view pattern = hostPort->host;
    if (std::size_t slash = pattern.find('/'); slash != std::string_view::npos)
    {
        std::optional<IpAddress> network = parseIp(pattern.substr(0, slash));
        std::optional<unsigned> bits = parseDecimal(pattern.substr(slash + 1), 3);
        return network && hostIp && bits && static_cast<int>(*bits) <= network->bits() &&
               samePrefix(*network, *hostIp, static_cast<int>(*bits));
    }
    if (std::optional<IpAddress> address = parseIp(pattern))
        return hostIp && samePrefix(*address, *hostIp, address->bits());
    // ".example.org" means "*.example.org": any name ending so.
    if (pattern.starts_with('.'))
        return name.size() > pattern.size() &&
               wildcardMatch(pattern, std::string_view(name).substr(name.size() - pattern.size()));
    return wildcardMatch(pattern, name);
}

bool bypassedBySystem(std::string_view bypass, std::string_view scheme, std::string_view host,
                      std::uint16_t port)
{
    std::string name(withoutTrailingDot(host));
    std::optional<IpAddress> hostIp = parseIp(name);
    bool bypassed = false;
    forEachListEntry(bypass, [&](std::string_view entry) {
        bypassed = bypassEntryMatches(entry, scheme, name, hostIp, port);
        return bypassed;
    });
    return bypassed;
}

// A SOCKS proxy, which the engine would take but which cannot carry our request.
bool isSocks(std::string_view entry)
{
    return startsWithIgnoringAsciiCase(entry, "socks://") ||
           startsWithIgnoringAsciiCase(entry, "socks4://") || startsWithIgnoringAsciiCase(entry, "socks5://");
}

} // namespace

Result<std::vector<Route>> systemRoutes(const SystemProxyAnswer& answer, std::string_view scheme,
                                        std::string_view host, std::uint16_t port)
{
    if (bypassedBySystem(answer.bypass, scheme, host, port))
        return std::vector<Route>{Route()};
    // The entries for the request's scheme ("https=..."), else those for every scheme (no "="), in the
    // order written: the engine goes on to the next when one cannot be reached, and "DIRECT" there means
    // without a proxy. Entries for other schemes do not apply. A SOCKS proxy, which the engine would
    // take, cannot carry our request: without another entry that fails rather than going around it.
    std::vector<std::string_view> forScheme, forAll;
    bool socks = false;
    forEachListEntry(answer.proxies, [&](std::string_view entry) {
        std::size_t equals = entry.find('=');
        std::string kind =
            equals == std::string_view::npos ? std::string() : asciiLowered(entry.substr(0, equals));
        if (equals == std::string_view::npos)
            forAll.push_back(entry);
        else if (kind == scheme)
            forScheme.push_back(entry.substr(equals + 1));
        else if (kind == "socks")
            socks = true;
        return false;
    });
    const std::vector<std::string_view>& chosen = forScheme.empty() ? forAll : forScheme;
    std::vector<Route> routes;
    for (std::string_view entry : chosen)
    {
        if (equalsIgnoringAsciiCase(entry, "DIRECT"))
        {
            routes.emplace_back();
            continue;
        }
        if (isSocks(entry))
        {
            socks = true;
            continue;
        }
        Result<ProxyServer> proxy = readProxy(entry);
        if (!proxy)
            return std::unexpected(proxy.error());
        routes.emplace_back(std::move(*proxy));
    }
    if (routes.empty() && socks)
        return fail("the system's proxy cannot carry the request");
    if (routes.empty())
        routes.emplace_back();
    return routes;
}

Result<std::optional<Route>> variableRoute(const ProxyEnvironment& environment, std::string_view scheme,
                                           std::string_view host)
{
    if (reachedDirectly(environment.noProxy, host))
        return std::optional<Route>(Route());
    const std::string& value = scheme == "https" ? environment.httpsProxy : environment.httpProxy;
    if (value.empty())
        return std::optional<Route>();
    Result<ProxyServer> proxy = readProxy(value);
    if (!proxy)
        return std::unexpected(proxy.error());
    return std::optional<Route>(Route(std::move(*proxy)));
}

} // namespace zkm
