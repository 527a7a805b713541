// Proxy choice from the environment: which variables win, and which hosts go around the proxy.
#include <gtest/gtest.h>
#include <map>

#include "player/proxy.hpp"

namespace zkm
{
namespace
{

EnvironmentReader readerOf(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto found = values.find(std::string(name));
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

TEST(ProxyEnvironment, UpperCaseWinsUnlessEmpty)
{
    ProxyEnvironment both = readProxyEnvironment(readerOf({{"HTTPS_PROXY", "a:1"},
                                                           {"https_proxy", "b:2"},
                                                           {"HTTP_PROXY", "c:3"},
                                                           {"http_proxy", "d:4"},
                                                           {"NO_PROXY", "x"},
                                                           {"no_proxy", "y"}}));
    EXPECT_EQ(both.httpsProxy, "a:1");
    EXPECT_EQ(both.httpProxy, "c:3");
    EXPECT_EQ(both.noProxy, "x");

    ProxyEnvironment lower = readProxyEnvironment(readerOf({{"HTTPS_PROXY", ""},
                                                            {"https_proxy", "b:2"},
                                                            {"http_proxy", "d:4"},
                                                            {"NO_PROXY", ""},
                                                            {"no_proxy", "y"}}));
    EXPECT_EQ(lower.httpsProxy, "b:2");
    EXPECT_EQ(lower.httpProxy, "d:4");
    EXPECT_EQ(lower.noProxy, "y");

    ProxyEnvironment none = readProxyEnvironment(readerOf({}));
    EXPECT_EQ(none.httpsProxy, "");
    EXPECT_EQ(none.noProxy, "");
}

TEST(ProxyBypass, MatchesNamesSuffixesAddressesAndRanges)
{
    struct Case
    {
        std::string_view noProxy;
        std::string_view host;
        bool direct;
    };
    const Case cases[] = {
        // Always direct, whatever the list says.
        {"", "localhost", true},
        {"", "LocalHost.", true},
        {"", "127.0.0.1", true},
        {"", "127.8.9.10", true},
        {"", "[::1]", true},
        {"", "[::ffff:127.0.0.1]", true},
        {"", "localhost.example.org", false},
        {"", "music.example.org", false},
        // Everything.
        {"*", "music.example.org", true},
        {" * ", "10.1.2.3", true},
        // Names and domain suffixes, any case, with or without a leading dot or "*.".
        {"music.example.org", "music.example.org", true},
        {"Example.ORG", "music.example.org", true},
        {".example.org", "music.example.org", true},
        {"*.example.org", "example.org", true},
        {"example.org", "example.org.", true},
        {"example.org", "badexample.org", false},
        {"music.example.org", "example.org", false},
        {"other.test, example.org", "music.example.org", true},
        {",,  ,", "music.example.org", false},
        // Addresses and ranges.
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.4", false},
        {"10.0.0.0/8", "10.200.3.4", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"192.168.4.0/22", "192.168.7.255", true},
        {"192.168.4.0/22", "192.168.8.0", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"10.0.0.0/33", "10.0.0.1", false},
        {"10.0.0.0/8", "ten.example.org", false},
        {"2001:db8::/32", "[2001:db8:1::5]", true},
        {"2001:db8::/32", "[2001:db9::5]", false},
        {"[2001:db8::5]", "[2001:db8:0:0:0:0:0:5]", true},
        {"fe80::/10", "[febf::1]", true},
        {"10.0.0.0/8", "[::ffff:10.9.9.9]", true},
        // A name is not an address: no resolution, no loose numeric forms.
        {"10.0.0.1", "010.0.0.1", false},
        {"10.0.0.0/8", "10.1", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.noProxy) + " | " + std::string(c.host));
        EXPECT_EQ(reachedDirectly(c.noProxy, c.host), c.direct);
    }
}

TEST(ProxyChoice, ReadsTheVariableOfTheSchemeAsAProxyUrl)
{
    struct Case
    {
        std::string_view name;
        ProxyEnvironment environment;
        std::string_view scheme;
        std::string_view host;
        std::optional<ProxyServer> proxy; // expected when the value can be read
        bool readable = true;
    };
    const Case cases[] = {
        {"no variable: direct", {}, "https", "music.example.org", std::nullopt},
        {"https uses HTTPS_PROXY",
         {"http://proxy.lan:3128", "http://other:1", ""},
         "https",
         "music.example.org",
         ProxyServer{"proxy.lan", 3128, "", ""}},
        {"http uses HTTP_PROXY",
         {"http://proxy.lan:3128", "http://other:1", ""},
         "http",
         "music.example.org",
         ProxyServer{"other", 1, "", ""}},
        {"http without HTTP_PROXY: direct",
         {"http://proxy.lan:3128", "", ""},
         "http",
         "music.example.org",
         std::nullopt},
        {"no scheme: an http proxy",
         {"proxy.lan:8080", "", ""},
         "https",
         "h.example",
         ProxyServer{"proxy.lan", 8080, "", ""}},
        {"no port: 80",
         {"http://proxy.lan/", "", ""},
         "https",
         "h.example",
         ProxyServer{"proxy.lan", 80, "", ""}},
        {"credentials, decoded",
         {"http://probe%20user:p%40ss:word@proxy.lan:3128", "", ""},
         "https",
         "h.example",
         ProxyServer{"proxy.lan", 3128, "probe user", "p@ss:word"}},
        {"escaped colon stays in the user name",
         {"http://dom%3Aana:pa%3Ass@proxy.lan:3128", "", ""},
         "https",
         "h.example",
         ProxyServer{"proxy.lan", 3128, "dom:ana", "pa:ss"}},
        {"escaped colon, no password",
         {"http://dom%3aana@proxy.lan:3128", "", ""},
         "https",
         "h.example",
         ProxyServer{"proxy.lan", 3128, "dom:ana", ""}},
        {"user without password",
         {"http://ana@proxy.lan:3128", "", ""},
         "https",
         "h.example",
         ProxyServer{"proxy.lan", 3128, "ana", ""}},
        {"IPv6 proxy",
         {"http://[fd00::1]:3128", "", ""},
         "https",
         "h.example",
         ProxyServer{"[fd00::1]", 3128, "", ""}},
        {"bypassed by NO_PROXY",
         {"http://proxy.lan:3128", "", "example.org"},
         "https",
         "music.example.org",
         std::nullopt},
        {"localhost never proxied", {"http://proxy.lan:3128", "", ""}, "https", "localhost", std::nullopt},
        {"loopback never proxied", {"http://proxy.lan:3128", "", ""}, "https", "127.0.0.1", std::nullopt},
        {"bypassed even when unreadable", {"http://bad host", "", "*"}, "https", "h.example", std::nullopt},
        {"unreadable: space", {"http://bad host:3128", "", ""}, "https", "h.example", std::nullopt, false},
        {"unreadable: bad port",
         {"http://proxy.lan:99999", "", ""},
         "https",
         "h.example",
         std::nullopt,
         false},
        {"unreadable: no host", {"http://:3128", "", ""}, "https", "h.example", std::nullopt, false},
        {"https proxy refused", {"https://proxy.lan:443", "", ""}, "https", "h.example", std::nullopt, false},
        {"socks proxy refused",
         {"socks5://proxy.lan:1080", "", ""},
         "https",
         "h.example",
         std::nullopt,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without a system to ask, a request that no variable sends through a proxy goes direct.
        Result<std::optional<Route>> route = variableRoute(c.environment, c.scheme, c.host);
        ASSERT_EQ(route.has_value(), c.readable);
        if (c.readable)
        {
            EXPECT_EQ(route->value_or(Route()), c.proxy);
        }
    }
}

TEST(ProxyChoice, TheVariablesLeaveTheChoiceToTheSystemOnlyWhenNoneNamesAProxy)
{
    struct Case
    {
        std::string_view name;
        ProxyEnvironment environment;
        std::string_view scheme;
        std::string_view host;
        bool systemDecides;
    };
    const Case cases[] = {
        {"no variable", {}, "https", "h.example", true},
        {"HTTPS_PROXY does not cover http", {"http://env:1", "", ""}, "http", "h.example", true},
        {"the variable of the scheme", {"http://env:1", "", ""}, "https", "h.example", false},
        {"NO_PROXY host", {"", "", "h.example"}, "https", "h.example", false},
        {"loopback", {}, "https", "127.0.0.1", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Result<std::optional<Route>> route = variableRoute(c.environment, c.scheme, c.host);
        ASSERT_TRUE(route);
        EXPECT_EQ(!route->has_value(), c.systemDecides);
    }
}

// The system's answer read as Windows writes it and the engine reads it: its proxy list, and its bypass
// list matched against the request's scheme, host and port.
TEST(ProxyChoice, ReadsTheSystemAnswerAsWindowsWritesIt)
{
    struct Case
    {
        std::string_view name;
        SystemProxyAnswer answer;
        std::string_view scheme;
        std::string_view host;
        std::uint16_t port;
        std::vector<Route> routes; // expected when readable
        bool readable = true;
    };
    const ProxyServer a{"a", 1, "", ""};
    const ProxyServer b{"b", 2, "", ""};
    const std::vector<Route> direct{Route()};
    const std::vector<Route> viaA{a};
    const Case cases[] = {
        {"nothing: direct", {}, "https", "h.example", 443, direct},
        {"the manual proxy",
         {"proxy.lan:3128", ""},
         "https",
         "h.example",
         443,
         {ProxyServer{"proxy.lan", 3128, "", ""}}},
        {"per scheme: https", {"http=a:1;https=b:2", ""}, "https", "h.example", 443, {b}},
        {"per scheme: http", {"http=a:1;https=b:2", ""}, "http", "h.example", 80, viaA},
        {"per scheme: none for https", {"http=a:1;ftp=c:3", ""}, "https", "h.example", 443, direct},
        {"a list, in order", {"a:1; b:2", ""}, "https", "h.example", 443, {a, b}},
        {"DIRECT in an answer", {"DIRECT", ""}, "https", "h.example", 443, direct},
        {"DIRECT after proxies", {"a:1;b:2;direct", ""}, "https", "h.example", 443, {a, b, Route()}},
        {"with scheme and credentials",
         {"http://u%3Ax:p@a:1", ""},
         "https",
         "h.example",
         443,
         {ProxyServer{"a", 1, "u:x", "p"}}},
        {"socks only: cannot carry", {"socks=s:1080", ""}, "https", "h.example", 443, {}, false},
        {"socks URL only: cannot carry", {"socks5://s:1080", ""}, "https", "h.example", 443, {}, false},
        {"socks beside a proxy: the proxy", {"socks5://s:1080;a:1", ""}, "https", "h.example", 443, viaA},
        {"unreadable", {"https=bad:port", ""}, "https", "h.example", 443, {}, false},
        {"bypass pattern", {"a:1", "*.example.org;<local>"}, "https", "music.example.org", 443, direct},
        {"bypass pattern, letter case", {"a:1", "*.EXAMPLE.org"}, "https", "Music.Example.ORG", 443, direct},
        {"bypass with scheme",
         {"a:1", "http://*.example.org;https://music.*"},
         "https",
         "music.example.org",
         443,
         direct},
        {"bypass with another scheme",
         {"a:1", "http://*.example.org"},
         "https",
         "music.example.org",
         443,
         viaA},
        {"bypass <local>: a name without a dot", {"a:1", "<local>"}, "https", "intranet", 443, direct},
        {"bypass <LOCAL> in capitals", {"a:1", "<LOCAL>"}, "https", "intranet", 443, direct},
        {"bypass <local>: not a dotted name", {"a:1", "<local>"}, "https", "h.example", 443, viaA},
        {"bypass <local>: not an IPv6 address", {"a:1", "<local>"}, "https", "fd00::1", 443, viaA},
        {"bypass not matching", {"a:1", "*.example.org"}, "https", "example.org", 443, viaA},
        {"bypass list separated by commas",
         {"a:1", "x.example,music.example.org"},
         "https",
         "music.example.org",
         443,
         direct},
        {"bypass list with spaces",
         {"a:1", "x.example ; music.example.org"},
         "https",
         "music.example.org",
         443,
         direct},
        {"bypass .domain", {"a:1", ".example.org"}, "https", "music.example.org", 443, direct},
        {"bypass host:port, same port",
         {"a:1", "music.example.org:8443"},
         "https",
         "music.example.org",
         8443,
         direct},
        {"bypass host:port, other port",
         {"a:1", "music.example.org:8443"},
         "https",
         "music.example.org",
         443,
         viaA},
        {"bypass pattern:port", {"a:1", "*.example.org:443"}, "https", "music.example.org", 443, direct},
        {"bypass scheme://host:port",
         {"a:1", "https://music.example.org:443"},
         "https",
         "music.example.org",
         443,
         direct},
        {"bypass IPv4", {"a:1", "10.1.2.3"}, "https", "10.1.2.3", 443, direct},
        {"bypass IPv4 pattern", {"a:1", "10.1.*"}, "https", "10.1.2.3", 443, direct},
        {"bypass IPv4:port, other port", {"a:1", "10.1.2.3:80"}, "https", "10.1.2.3", 443, viaA},
        {"bypass IPv4 range", {"a:1", "10.0.0.0/8"}, "https", "10.1.2.3", 443, direct},
        {"bypass bracketed IPv6", {"a:1", "[fd00::1]"}, "https", "fd00:0::1", 443, direct},
        {"bypass bracketed IPv6 with port", {"a:1", "[FD00::1]:8443"}, "https", "fd00::1", 8443, direct},
        {"bypass bracketed IPv6, other port", {"a:1", "[fd00::1]:8443"}, "https", "fd00::1", 443, viaA},
        {"bypass bare IPv6", {"a:1", "fd00::1"}, "https", "fd00::1", 443, direct},
        {"bypass IPv6 range", {"a:1", "fd00::/8"}, "https", "fd12::7", 443, direct},
        {"bypass another IPv6", {"a:1", "[fd00::2]"}, "https", "fd00::1", 443, viaA},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Result<std::vector<Route>> routes = systemRoutes(c.answer, c.scheme, c.host, c.port);
        ASSERT_EQ(routes.has_value(), c.readable);
        if (c.readable)
        {
            EXPECT_EQ(*routes, c.routes);
        }
    }
}

} // namespace
} // namespace zkm
