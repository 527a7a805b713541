// IP address texts: the same list read by the URL parser (an IPv6 literal in brackets) and by the proxy
// choice (a bypass range), so that any difference between the two readings shows.
#include <gtest/gtest.h>
#include <string>

#include "platform/url.hpp"
#include "player/proxy.hpp"

namespace zkm
{
namespace
{

// Whether the URL parser takes `address` as the literal of "http://[address]/" (a zone's "%" written
// "%25", as a URL must write it).
bool urlAccepts(const std::string& address)
{
    std::string literal;
    for (char c : address)
        literal += c == '%' ? std::string("%25") : std::string(1, c);
    return parseUrl("http://[" + literal + "]/").has_value();
}

// Whether the proxy choice reads `address` as an address: as the range "address/0", it then holds the
// host `address` itself; read as a name, the range matches nothing.
bool proxyAccepts(const std::string& address)
{
    return reachedDirectly(address + "/0", address);
}

TEST(IpAddress, UrlAndProxyReadTheSameTexts)
{
    struct Row
    {
        std::string address;
        bool url;
        bool proxy;
    } rows[] = {
        {"2001:db8::5", true, true},
        {"1:2:3:4:5:6:7:8", true, true},
        {"::", true, true},
        {"1::", true, true},
        {"::2:3:4:5:6:7:8", true, true},
        {"1:2:3:4:5:6:7::", true, true},
        {"ABCD:EF01::2", true, true},
        {"2001:0db8:0000::0005", true, true},
        {"::ffff:192.0.2.1", true, true},
        {"::192.0.2.1", true, true},
        {"1:2:3:4:5:6:192.0.2.1", true, true},
        // Leading zeros: a group of five digits, a dotted part with a leading zero.
        {"2001:00db8::5", false, false},
        {"::ffff:192.0.2.01", false, false},
        {"::ffff:192.000.2.1", false, false},
        {"::ffff:0.0.0.0", true, true},
        // Too many or too few groups, "::" twice, empty groups.
        {"1:2:3:4:5:6:7:8:9", false, false},
        {"1:2:3:4:5:6:7", false, false},
        {"1:2:3:4:5:6:7::8", false, false},
        {"1:2:3:4:5:6:7:192.0.2.1", false, false},
        {"1:2:3:4:5:6::192.0.2.1", false, false},
        {"1::2::3", false, false},
        {"1:::2", false, false},
        {":::", false, false},
        {":1::", false, false},
        {"1:", false, false},
        {"1::2:", false, false},
        {"", false, false},
        // Not hexadecimal, dotted parts out of place or out of range.
        {"g::", false, false},
        {"12345::", false, false},
        {"::192.0.2.256", false, false},
        {"::192.0.2", false, false},
        {"::192.0.2.1.5", false, false},
        {"::192.0.2.1:5", false, false},
        {"192.0.2.1::", false, false},
        {"192.0.2.1", false, true},
        // Zone identifiers.
        {"fe80::1%eth0", true, false},
        {"fe80::1%", false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(urlAccepts(row.address), row.url);
        EXPECT_EQ(proxyAccepts(row.address), row.proxy);
    }
}

} // namespace
} // namespace zkm
