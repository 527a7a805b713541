// openExternal over a fake platform: what is accepted, what is handed over, and how.
#include <gtest/gtest.h>

#include "links/command_line.hpp"
#include "links/fake_opener_platform.hpp"
#include "links/open_external.hpp"

namespace zkm
{
namespace
{

using namespace std::string_literals;

const std::string kHandler = "C:\\Windows\\system32\\rundll32.exe";

struct Opener : testing::Test
{
    FakeOpenerPlatform platform;

    Opener()
    {
        platform.variables = {"PATH=C:\\Windows\\system32", "SystemRoot=C:\\Windows"};
        platform.addFile(kHandler, 1);
    }
};

TEST_F(Opener, HandsOverTheComposedUrlAsTheThirdArgument)
{
    struct Row
    {
        std::string text;
        std::string commandLine;
    } rows[] = {
        {"https://example.com/a/b.html?x=1&y=2#top",
         "rundll32.exe url.dll,FileProtocolHandler https://example.com/a/b.html?x=1&y=2#top"},
        {"HTTPS://Example.COM/", "rundll32.exe url.dll,FileProtocolHandler https://Example.COM/"},
        {"https://[fe80::1%25eth0]:8443/",
         "rundll32.exe url.dll,FileProtocolHandler https://[fe80::1%25eth0]:8443/"},
        {"https://h:99999999999999999999/",
         "rundll32.exe url.dll,FileProtocolHandler https://h:99999999999999999999/"},
        {"https://h:/", "rundll32.exe url.dll,FileProtocolHandler https://h:/"},
        {"https://h/a b", "rundll32.exe url.dll,FileProtocolHandler https://h/a%20b"},
        {"https://h/?a b", "rundll32.exe url.dll,FileProtocolHandler \"https://h/?a b\""},
        {"https://h/?\"x\"\\", "rundll32.exe url.dll,FileProtocolHandler https://h/?\\\"x\\\"\\"},
        {"https://h/? \"x\" \\", "rundll32.exe url.dll,FileProtocolHandler \"https://h/? \\\"x\\\" \\\\\""},
        {"https://a\"b/", "rundll32.exe url.dll,FileProtocolHandler https://a\\\"b/"},
        {"https://h/?%zz", "rundll32.exe url.dll,FileProtocolHandler https://h/?%zz"},
        {"https://h/#a\tb", "rundll32.exe url.dll,FileProtocolHandler https://h/#a%09b"},
        {"https://h/#a#b", "rundll32.exe url.dll,FileProtocolHandler https://h/#a%23b"},
        {"https://h/#", "rundll32.exe url.dll,FileProtocolHandler https://h/"},
        {"https://h?", "rundll32.exe url.dll,FileProtocolHandler https://h?"},
        {"https://\xC3\xA9t\xC3\xA9.fr/",
         "rundll32.exe url.dll,FileProtocolHandler https://%C3%A9t%C3%A9.fr/"},
        {"https://h/\xE2\x80\xAE",
         "rundll32.exe url.dll,FileProtocolHandler https://h/%E2%80%AE"}, // bidi override
        {"https://h/%00", "rundll32.exe url.dll,FileProtocolHandler https://h/%00"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        platform.started.clear();
        ASSERT_TRUE(openExternal(row.text, platform));
        ASSERT_EQ(platform.started.size(), 1u);
        EXPECT_EQ(platform.started[0].application, kHandler);
        EXPECT_EQ(platform.started[0].commandLine, row.commandLine);
        EXPECT_EQ(splitCommandLine(platform.started[0].commandLine).size(), 3u);
    }
}

TEST_F(Opener, RefusesEverythingButHttpsUrlsWithAHostAndNoUserInformation)
{
    const std::string rows[] = {
        "",
        "http://example.com/",
        "mailto:someone@example.com",
        "javascript:alert(1)",
        "file:///C:/Windows/win.ini",
        "ftp://example.com/",
        "/only/a/path",
        "//example.com/",
        "example.com",
        "https:example.com",
        "https:/example.com",
        "https:///path",
        "https://:443/",
        "https://:/",
        "https://user@h/",
        "https://user:password@h/",
        "https://@h/",
        "https://a@b@h/",
        "https://[192.0.2.1]/",
        "https://a:b:c/",
        "https://h:8o/",
        "https://h/a\tb",
        "https://h/\r",
        "https://h/\n",
        "https://h/#\r",
        "https://h/#\n",
        "https://h/#"s + '\0',
        "https://h/"s + '\0' + "x",
        "https://h/%",
        "https://h/%zz",
        "https://h/#%g",
        "https://h%2F/",
        "https://h\\evil.com/",
        "https://h /",
        std::string(3 * 1024 * 1024, 'a'),
        "https://h/" + std::string(1, '\x7F'),
    };
    for (const std::string& text : rows)
    {
        Result<> result = openExternal(text, platform);
        ASSERT_FALSE(result) << text.substr(0, 80);
        EXPECT_EQ(result.error().message, "Adresse HTTPS invalide");
    }
    EXPECT_TRUE(platform.started.empty());
    EXPECT_TRUE(platform.queries.empty()); // refused before any lookup
}

TEST_F(Opener, AcceptsMegabytesOfText)
{
    std::string text = "https://h/" + std::string(2 * 1024 * 1024, 'p') + "?" + std::string(1024 * 1024, 'q');
    ASSERT_TRUE(openExternal(text, platform));
    EXPECT_EQ(platform.started.at(0).commandLine, "rundll32.exe url.dll,FileProtocolHandler " + text);
}

TEST_F(Opener, PassesTheEnvironmentAndAddsSystemRootOnlyWhenMissing)
{
    ASSERT_TRUE(openExternal("https://h/", platform));
    EXPECT_EQ(platform.started.at(0).environment, platform.variables);

    platform.variables = {"PATH=C:\\Windows\\system32", "A=1"};
    platform.windowsDirectory = "D:\\Win";
    ASSERT_TRUE(openExternal("https://h/", platform));
    EXPECT_EQ(platform.started.at(1).environment,
              (std::vector<std::string>{"PATH=C:\\Windows\\system32", "A=1", "SYSTEMROOT=D:\\Win"}));
}

TEST_F(Opener, ReturnsTheErrorsOfLookupAndStart)
{
    platform.variables = {"PATH=C:\\elsewhere"};
    Result<> result = openExternal("https://h/", platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "exec: \"rundll32.exe\": executable file not found in %PATH%");
    EXPECT_TRUE(platform.started.empty());

    platform.variables = {"PATH=C:\\Windows\\system32"};
    platform.addFile("C:\\work\\rundll32.exe", 2);
    result = openExternal("https://h/", platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "exec: \"rundll32.exe\": cannot run executable found relative to current directory");
    EXPECT_TRUE(platform.started.empty());

    platform.variables.push_back("NoDefaultCurrentDirectoryInExePath=");
    platform.startResult = fail("fork/exec " + kHandler + ": Access denied.");
    result = openExternal("https://h/", platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "fork/exec " + kHandler + ": Access denied.");
}

TEST_F(Opener, StartsOneHandlerPerCall)
{
    ASSERT_TRUE(openExternal("https://h/", platform));
    ASSERT_TRUE(openExternal("https://h/", platform));
    EXPECT_EQ(platform.started.size(), 2u);
}

} // namespace
} // namespace zkm
