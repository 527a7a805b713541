// URL references: what the parser accepts, how the serialiser writes it back, and reference resolution.
#include <gtest/gtest.h>

#include "platform/url.hpp"

namespace zkm
{
namespace
{

using namespace std::string_literals;

// Texts that parse, and the URL composed from them.
TEST(Url, ComposesAcceptedTextsComponentByComponent)
{
    struct Row
    {
        std::string text;
        std::string composed;
    } rows[] = {
        // Plain addresses are written back byte for byte; the scheme is lower-cased, the host is not.
        {"https://example.com/a/b.html?x=1&y=2#top", "https://example.com/a/b.html?x=1&y=2#top"},
        {"HTTPS://Example.COM/Path", "https://Example.COM/Path"},
        {"hTtP+x-1.2://h", "http+x-1.2://h"},
        {"https://h", "https://h"},
        // Ports of any length, an empty port.
        {"https://h:443/", "https://h:443/"},
        {"https://h:/", "https://h:/"},
        {"https://h:000000000000000000000000000000099999999999999999999/",
         "https://h:000000000000000000000000000000099999999999999999999/"},
        // IPv6 literals, zones written "%25".
        {"https://[::1]/", "https://[::1]/"},
        {"https://[::1]:8443/", "https://[::1]:8443/"},
        {"https://[::1]:/", "https://[::1]:/"},
        {"https://[fe80::1%25eth0]:8080/x", "https://[fe80::1%25eth0]:8080/x"},
        {"https://[fe80::1%25%C3%A9]/", "https://[fe80::1%25%C3%A9]/"},
        {"https://[fe80::1%2541]/", "https://[fe80::1%2541]/"},
        {"https://[::ffff:192.0.2.1]/", "https://[::ffff:192.0.2.1]/"},
        {"https://[1:2:3:4:5:6:7:8]/", "https://[1:2:3:4:5:6:7:8]/"},
        {"https://[1:2:3:4:5:6:1.2.3.4]/", "https://[1:2:3:4:5:6:1.2.3.4]/"},
        {"https://[1::]/", "https://[1::]/"},
        {"https://[::]/", "https://[::]/"},
        {"https://[ABCD:ef01::2]/", "https://[ABCD:ef01::2]/"},
        // Hosts: odd but allowed characters stay; non-ASCII bytes and "%" are escaped.
        {"https://a!$&'()*+,;=_~-./", "https://a!$&'()*+,;=_~-./"},
        {"https://\xC3\xA9t\xC3\xA9.example/", "https://%C3%A9t%C3%A9.example/"},
        {"https://%c3%a9.example/", "https://%C3%A9.example/"},
        {"https://a%25b/", "https://a%25b/"},
        // Paths: written as they are when safe, else re-escaped from the decoded form.
        {"https://h/a%2fb%2F", "https://h/a%2fb%2F"},
        {"https://h/:@!$&'()*+,;=~", "https://h/:@!$&'()*+,;=~"},
        {"https://h/[x]:@!$&'()*+,;=~", "https://h/%5Bx%5D:@%21$&%27%28%29%2A+,;=~"},
        {"https://h/a b", "https://h/a%20b"},
        {"https://h/a b%2f", "https://h/a%20b/"}, // re-escaped from the decoded path
        {"https://h/\"\\<>^`{|}", "https://h/%22%5C%3C%3E%5E%60%7B%7C%7D"},
        {"https://h/a'b c", "https://h/a%27b%20c"},
        {"https://h/%00", "https://h/%00"},
        {"https://h/\xC3\xA9", "https://h/%C3%A9"},
        {"https://h//double", "https://h//double"},
        // Queries keep what they may hold as written, valid escapes included (never decoded); every
        // other byte is escaped, a "%" that begins no valid escape too. An empty one is kept.
        {"https://h?", "https://h?"},
        {"https://h/?", "https://h/?"},
        {"https://h/?a=%2F&b=/?:@!$&'()*+,;=-._~", "https://h/?a=%2F&b=/?:@!$&'()*+,;=-._~"},
        {"https://h/? \"\\%zz%%?&", "https://h/?%20%22%5C%25zz%25%25?&"},
        {"https://h/?^`{|}<>[]", "https://h/?%5E%60%7B%7C%7D%3C%3E%5B%5D"},
        {"https://h/?%4", "https://h/?%254"},
        {"https://h/?\xC3\xA9", "https://h/?%C3%A9"},
        // Fragments: an empty one is dropped; a second "#" and controls are escaped.
        {"https://h/#", "https://h/"},
        {"https://h/?#", "https://h/?"},
        {"https://h/#a#b", "https://h/#a%23b"},
        {"https://h/#a\tb", "https://h/#a%09b"},
        {"https://h/#/?:@!$&'()*+,;=~%2f", "https://h/#/?:@!$&'()*+,;=~%2f"},
        {"https://h/#/?[]:@!$&'()*+,;=~%2f", "https://h/#/?%5B%5D:@!$&%27()*+,;=~/"},
        {"https://h/#a'b c", "https://h/#a%27b%20c"},
        {"https://h/#\r\n", "https://h/#%0D%0A"},
        {"https://h/#"s + '\0', "https://h/#%00"},
        // Opaque and authority-less forms parse, with an empty host.
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"https:/path", "https:/path"},
        {"https:///path", "https:///path"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        std::optional<Url> url = parseUrl(row.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(serialise(*url), row.composed);
        // What we compose parses back to the same text.
        std::optional<Url> again = parseUrl(row.composed);
        ASSERT_TRUE(again);
        EXPECT_EQ(serialise(*again), row.composed);
    }
}

TEST(Url, RefusesMalformedTexts)
{
    const std::string rows[] = {
        "",
        "/only/a/path",
        "//example.com/no/scheme",
        ":https://h/",
        "1https://h/",
        "ht tp://h/",
        "ht_tp://h/",
        "http s://h/",
        // Controls before the "#".
        "https://h/a\tb",
        "https://h/\x7F",
        "https://h/?a\nb",
        "https://h\r/",
        "https://h/"s + '\0',
        // User information with characters it may not hold.
        "https://a b@h/",
        "https://a%zz@h/",
        "https://[u]@h/",
        // Hosts.
        "https://a b/",
        "https://a\\b/",
        "https://a%/",
        "https://a%2/",
        "https://a%2F/",
        "https://a%41/",
        "https://a%00/",
        "https://a^b/",
        "https://a`b/",
        "https://a{b/",
        "https://a|b/",
        "https://a}b/",
        "https://a[b/",
        "https://a]b/",
        "https://a\"b/",
        "https://a<b/",
        "https://a>b/",
        "https://a:b:1/",
        "https://a:1:2/",
        "https://a:8x/",
        "https://a:-1/",
        "https://a: 1/",
        "https://[::1/",
        "https://[::1]x/",
        "https://[::1]:x/",
        "https://[::1]:1:2/",
        "https://[::1]]/",
        "https://[[::1]]/",
        "https://[192.0.2.1]/",
        "https://[]/",
        "https://[:]/",
        "https://[:::]/",
        "https://[1::2::3]/",
        "https://[1:2:3:4:5:6:7]/",
        "https://[1:2:3:4:5:6:7:8:9]/",
        "https://[1:2:3:4:5:6:7::8]/",
        "https://[::1:2:3:4:5:6:7:8]/",
        "https://[12345::]/",
        "https://[g::]/",
        "https://[1:]/",
        "https://[:1::]/",
        "https://[::1.2.3]/",
        "https://[::1.2.3.256]/",
        "https://[::01.2.3.4]/",
        "https://[::1.2.3.4:1]/",
        "https://[1.2.3.4::]/",
        "https://[fe80::1%eth0]/",
        "https://[fe80::1%25]/",
        "https://[fe80::1%25eth(0)]/",
        "https://[fe80::1%25a%20b]/",
        "https://[%3A%3A1]/",
        "https://[v1.x]/",
        // Malformed escapes in the path or the fragment.
        "https://h/%",
        "https://h/%4",
        "https://h/%zz",
        "https://h/#%",
        "https://h/#%g0",
    };
    for (const std::string& text : rows)
        EXPECT_FALSE(parseUrl(text)) << text;
}

TEST(Url, KeepsTheRecordOfEachComponent)
{
    std::optional<Url> url = parseUrl("HTTPS://@Sub.Example:80/a%20b/?q=%zz#f%23g");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_TRUE(url->hasAuthority);
    EXPECT_EQ(url->userInfo, "");
    EXPECT_EQ(url->host, "Sub.Example:80");
    EXPECT_EQ(url->path, "/a b/");
    EXPECT_EQ(url->rawPath, "/a%20b/");
    EXPECT_EQ(url->query, "q=%zz");
    EXPECT_EQ(url->fragment, "f#g");
    EXPECT_EQ(url->rawFragment, "f%23g");

    // The last "@" ends the user information, which keeps any "@" before it.
    url = parseUrl("https://user:pass@word@h/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->userInfo, "user:pass@word");
    EXPECT_EQ(url->host, "h");

    url = parseUrl("https://h");
    ASSERT_TRUE(url);
    EXPECT_FALSE(url->userInfo);
    EXPECT_FALSE(url->query);
    EXPECT_EQ(url->path, "");
}

TEST(Url, HostNameDropsPortAndBrackets)
{
    struct Row
    {
        std::string text;
        std::string hostName;
    } rows[] = {
        {"https://h/", "h"},
        {"https://h:443/", "h"},
        {"https://h:/", "h"},
        {"https://:443/", ""},
        {"https://:/", ""},
        {"https:///", ""},
        {"https:/x", ""},
        {"https://[::1]/", "::1"},
        {"https://[::1]:80/", "::1"},
        {"https://[fe80::1%25en1]:/", "fe80::1%en1"},
        {"https://%C3%A9/", "\xC3\xA9"},
    };
    for (const Row& row : rows)
    {
        std::optional<Url> url = parseUrl(row.text);
        ASSERT_TRUE(url) << row.text;
        EXPECT_EQ(hostName(*url), row.hostName) << row.text;
    }
}

// The port split off the host; the URL keeps any digits after the ":", the split takes only a port.
TEST(Url, SplitsHostAndPort)
{
    struct Row
    {
        std::string authority;
        std::optional<HostPort> split;
    } rows[] = {
        {"h", HostPort{"h", std::nullopt}},
        {"h:443", HostPort{"h", 443}},
        {"h:00443", HostPort{"h", 443}},
        {"h:65535", HostPort{"h", 65535}},
        {"h:", HostPort{"h", std::nullopt}},
        {":8080", HostPort{"", 8080}},
        {"[::1]", HostPort{"[::1]", std::nullopt}},
        {"[::1]:8443", HostPort{"[::1]", 8443}},
        {"[fe80::1%en1]:", HostPort{"[fe80::1%en1]", std::nullopt}},
        {"h:0", std::nullopt},
        {"h:65536", std::nullopt},
        {"h:000443", std::nullopt},
        {"h:8x", std::nullopt},
        {"h:-1", std::nullopt},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.authority);
        std::optional<HostPort> split = splitHostPort(row.authority);
        ASSERT_EQ(split.has_value(), row.split.has_value());
        if (split)
        {
            EXPECT_EQ(split->host, row.split->host);
            EXPECT_EQ(split->port, row.split->port);
        }
    }

    std::optional<Url> url = parseUrl("https://[fe80::1%25en1]:8080/x");
    ASSERT_TRUE(url);
    std::optional<HostPort> split = hostAndPort(*url);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->host, "[fe80::1%en1]");
    EXPECT_EQ(split->port, 8080);
    url = parseUrl("https://h:99999/");
    ASSERT_TRUE(url);
    EXPECT_FALSE(hostAndPort(*url));
}

// RFC 3986, section 5.4, with its base URI.
TEST(Url, ResolvesReferencesAsTheRfcExamples)
{
    const std::string base = "http://a/b/c/d;p?q";
    struct Row
    {
        std::string reference;
        std::string target;
    } rows[] = {
        // 5.4.1, normal examples.
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2, abnormal examples.
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"}, // strict parsers
    };
    for (const Row& row : rows)
        EXPECT_EQ(resolveReference(base, row.reference), row.target) << row.reference;
}

TEST(Url, ResolvesLocationHeadersOfRedirects)
{
    struct Row
    {
        std::string base;
        std::string reference;
        std::optional<std::string> target;
    } rows[] = {
        {"https://h", "x", "https://h/x"}, // empty base path with an authority
        {"https://h/a/b?c#d", "https://other/p?q", "https://other/p?q"},
        {"https://h/a/b?c#d", "//other:8443", "https://other:8443"},
        {"https://h/a/b?c", "/x/../../y/./z", "https://h/y/z"},
        {"https://h/a/b", "C%3A/x", "https://h/a/C%3A/x"},
        {"https://h/a/b", "?", "https://h/a/b?"},
        {"https://h/a/./b/../c", "?x", "https://h/a/c?x"},
        {"https://h/a/b", "#", "https://h/a/b#"},
        // Refused: a relative base, controls, a ":" in a first segment that is no scheme.
        {"/a/b", "c", std::nullopt},
        {"https://h/", "a\r\nSet-Cookie: x", std::nullopt},
        {"https://h/", "1a:b", std::nullopt},
        {"https://h/", ":b", std::nullopt},
        // Without an authority, a path that became "//x" would name a host.
        {"https:/a/b", "..//evil.example/x", std::nullopt},
        {"https:/a/b", "//ok.example/x", "https://ok.example/x"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(resolveReference(row.base, row.reference), row.target)
            << row.base << " + " << row.reference;
}

} // namespace
} // namespace zkm
