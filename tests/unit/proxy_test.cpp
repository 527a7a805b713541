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
        Result<std::optional<ProxyServer>> proxy = proxyFor(c.environment, c.scheme, c.host);
        ASSERT_EQ(proxy.has_value(), c.readable);
        if (c.readable)
        {
            EXPECT_EQ(*proxy, c.proxy);
        }
    }
}

TEST(ProxyChoice, AsksTheSystemOnlyWhenNoVariableNamesAProxy)
{
    struct Case
    {
        std::string_view name;
        ProxyEnvironment environment; // its system answer is `answer`
        std::string_view scheme;
        std::string_view host;
        SystemProxyAnswer answer;
        bool asked;
        std::optional<ProxyServer> proxy;
        bool readable = true;
    };
    const SystemProxyAnswer manual{"proxy.lan:3128", ""};
    const Case cases[] = {
        {"variable wins",
         {"http://env:1", "", ""},
         "https",
         "h.example",
         manual,
         false,
         ProxyServer{"env", 1, "", ""}},
        {"no variable: the system's proxy",
         {},
         "https",
         "h.example",
         manual,
         true,
         ProxyServer{"proxy.lan", 3128, "", ""}},
        {"HTTPS_PROXY does not cover http",
         {"http://env:1", "", ""},
         "http",
         "h.example",
         manual,
         true,
         ProxyServer{"proxy.lan", 3128, "", ""}},
        {"NO_PROXY host: direct, system not asked",
         {"", "", "h.example"},
         "https",
         "h.example",
         manual,
         false,
         std::nullopt},
        {"loopback: direct, system not asked", {}, "https", "127.0.0.1", manual, false, std::nullopt},
        {"system says direct", {}, "https", "h.example", {}, true, std::nullopt},
        {"per scheme: https",
         {},
         "https",
         "h.example",
         {"http=a:1;https=b:2", ""},
         true,
         ProxyServer{"b", 2, "", ""}},
        {"per scheme: http",
         {},
         "http",
         "h.example",
         {"http=a:1;https=b:2", ""},
         true,
         ProxyServer{"a", 1, "", ""}},
        {"per scheme: none for https",
         {},
         "https",
         "h.example",
         {"http=a:1;ftp=c:3", ""},
         true,
         std::nullopt},
        {"a list: the first", {}, "https", "h.example", {"a:1; b:2", ""}, true, ProxyServer{"a", 1, "", ""}},
        {"with scheme and credentials",
         {},
         "https",
         "h.example",
         {"http://u%3Ax:p@a:1", ""},
         true,
         ProxyServer{"a", 1, "u:x", "p"}},
        {"socks only: cannot carry",
         {},
         "https",
         "h.example",
         {"socks=s:1080", ""},
         true,
         std::nullopt,
         false},
        {"unreadable", {}, "https", "h.example", {"https=bad:port", ""}, true, std::nullopt, false},
        {"bypass pattern",
         {},
         "https",
         "music.example.org",
         {"a:1", "*.example.org;<local>"},
         true,
         std::nullopt},
        {"bypass pattern, letter case",
         {},
         "https",
         "Music.Example.ORG",
         {"a:1", "*.EXAMPLE.org"},
         true,
         std::nullopt},
        {"bypass with scheme",
         {},
         "https",
         "music.example.org",
         {"a:1", "http://*.example.org;https://music.*"},
         true,
         std::nullopt},
        {"bypass with another scheme",
         {},
         "https",
         "music.example.org",
         {"a:1", "http://*.example.org"},
         true,
         ProxyServer{"a", 1, "", ""}},
        {"bypass <local>: a name without a dot",
         {},
         "https",
         "intranet",
         {"a:1", "<local>"},
         true,
         std::nullopt},
        {"bypass <local>: not a dotted name",
         {},
         "https",
         "h.example",
         {"a:1", "<local>"},
         true,
         ProxyServer{"a", 1, "", ""}},
        {"bypass not matching",
         {},
         "https",
         "example.org",
         {"a:1", "*.example.org"},
         true,
         ProxyServer{"a", 1, "", ""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        ProxyEnvironment environment = c.environment;
        environment.system = [&](std::string_view url) {
            asked.emplace_back(url);
            return c.answer;
        };
        const std::string url = std::string(c.scheme) + "://" + std::string(c.host) + "/p?q";
        Result<std::optional<ProxyServer>> proxy = proxyFor(environment, c.scheme, c.host, url);
        EXPECT_EQ(asked, c.asked ? std::vector<std::string>{url} : std::vector<std::string>{});
        ASSERT_EQ(proxy.has_value(), c.readable);
        if (c.readable)
        {
            EXPECT_EQ(*proxy, c.proxy);
        }
    }
}

} // namespace
} // namespace zkm
