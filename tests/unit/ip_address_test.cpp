// IP address texts: the one parser, and the same list read through the URL parser (an IPv6 literal in
// brackets) and the proxy choice (a bypass range), so that any difference between the readings shows.
#include <gtest/gtest.h>
#include <string>

#include "platform/ip_address.hpp"
#include "platform/url.hpp"
#include "player/proxy.hpp"
#include "tools/check/check.hpp"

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

// The URL adds the zone identifier to an address; the proxy reads a dotted IPv4 address on its own.
TEST(IpAddress, TheParserTheUrlAndTheProxyReadTheSameTexts)
{
    struct Row
    {
        std::string address;
        bool url;
        bool proxy;
        bool ipv6 = url; // what parseIpv6 takes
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
        {"192.0.2.1", false, true, false},
        // Zone identifiers.
        {"fe80::1%eth0", true, false, false},
        {"fe80::1%", false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(urlAccepts(row.address), row.url);
        EXPECT_EQ(proxyAccepts(row.address), row.proxy);
        EXPECT_EQ(parseIpv6(row.address).has_value(), row.ipv6);
    }
}

TEST(IpAddress, GivesTheBytesOfTheAddress)
{
    struct Row
    {
        std::string text;
        Ipv6Bytes bytes;
    } rows[] = {
        {"::", {}},
        {"2001:DB8::5", {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
        {"1::", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1:0203:4::5:6", {0, 1, 2, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 5, 0, 6}},
        {"::ffff:192.0.2.1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1}},
        {"1:2:3:4:5:6:7:8", {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseIpv6(row.text), row.bytes);
    }
    EXPECT_EQ(parseIpv4("203.0.113.255"), (Ipv4Bytes{203, 0, 113, 255}));
    EXPECT_EQ(parseIpv4("0.0.0.0"), (Ipv4Bytes{0, 0, 0, 0}));
    for (std::string_view refused :
         {"010.0.0.1", "10.1", "10.0.0.256", "10.0.0.1.", "0x7f.0.0.1", " 10.0.0.1", ""})
        EXPECT_FALSE(parseIpv4(refused)) << refused;
}

// A host that ends in a number is an IPv4 address to the browser engine, which then names documents by
// its dotted-decimal form. The table is the configure step's too (tests/configure/host_settings_test.cmake):
// the host setting, the deployment check's host argument and the program agree on what is refused.
TEST(IpAddress, ReadsAHostThatEndsInANumberAsTheEngineDoes)
{
    struct Row
    {
        std::string host;
        std::string written; // "" when the engine refuses it
    };
#define ENGINE_HOST(host, written) {host, written},
    const Row rows[] = {
#include "tests/configure/engine_hosts.inc"
    };
#undef ENGINE_HOST
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.host);
        const bool kept = row.written == row.host;
        EXPECT_EQ(engineKeepsHost(row.host), kept);
        EXPECT_EQ(check::playerUrlFor(row.host).has_value(), kept);
        if (!endsInNumber(row.host))
        {
            EXPECT_TRUE(kept);
            continue;
        }
        std::optional<Ipv4Bytes> address = parseUrlStandardIpv4(row.host);
        EXPECT_EQ(address ? dottedDecimal(*address) : "", row.written);
    }
    // The settings header checks the configured hosts at compile time.
    static_assert(!engineKeepsHost("0x7f.1") && engineKeepsHost("127.0.0.1"));
}

} // namespace
} // namespace zkm
