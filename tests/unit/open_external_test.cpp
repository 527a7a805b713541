// openExternal over a fake platform: what is accepted, what is handed over, and how.
#include <gtest/gtest.h>

#include "links/fake_opener_platform.hpp"
#include "links/open_external.hpp"
#include "platform/fake_clock.hpp"

namespace zkm
{
namespace
{

using namespace std::string_literals;

// Drives openExternal against a fake platform that records the application, command line and
// environment of each start, so no real handler runs. A text is first checked and recomposed as a
// URL, then held against the optional hand-off limit, and only then given to the platform. The
// tests follow that order through refused texts, exact command lines, start errors and the limit
// under a fake clock. This constant matches the fake's default system folder.
const std::string kHandler = "C:\\Windows\\system32\\rundll32.exe";

// GoogleTest builds a new fixture for each test, so the list of starts begins empty. The variables
// include SystemRoot, so the default environment is passed on without an addition.
struct Opener : testing::Test
{
    FakeOpenerPlatform platform;

    Opener()
    {
        platform.variables = {"PATH=C:\\Windows\\system32", "SystemRoot=C:\\Windows"};
    }
};

TEST_F(Opener, HandsOverTheComposedUrlAsTheThirdArgumentWithoutQuotes)
{
    // The parts follow different rules. The scheme is lowered but the host keeps its case, and the
    // port's size is not checked. An empty query keeps its "?" while an empty fragment loses its
    // "#". In the query a valid "%41" stays and "%zz" becomes "%25zz", whereas the same "%zz" in a
    // path is refused. Spaces and quotes are encoded, which keeps the URL a single argument
    // without quoting.
    struct Row
    {
        std::string text;
        std::string url;
    } rows[] = {
        {"https://example.com/a/b.html?x=1&y=2#top", "https://example.com/a/b.html?x=1&y=2#top"},
        {"HTTPS://Example.COM/", "https://Example.COM/"},
        {"https://[fe80::1%25eth0]:8443/", "https://[fe80::1%25eth0]:8443/"},
        {"https://h:99999999999999999999/", "https://h:99999999999999999999/"},
        {"https://h:/", "https://h:/"},
        {"https://h/a b", "https://h/a%20b"},
        {"https://h/a[1]", "https://h/a%5B1%5D"},
        {"https://h/?a b", "https://h/?a%20b"},
        {"https://h/?\"x\"\\", "https://h/?%22x%22%5C"},
        {"https://h/? \"x\" \\", "https://h/?%20%22x%22%20%5C"},
        {"https://h.example/?q=\" --evil \"c", "https://h.example/?q=%22%20--evil%20%22c"},
        {"https://h/?^|<>{}`[]", "https://h/?%5E%7C%3C%3E%7B%7D%60%5B%5D"},
        {"https://h/?a=%41&b=%zz&c=%4", "https://h/?a=%41&b=%25zz&c=%254"},
        {"https://h/?/?:@!$&'()*+,;=-._~", "https://h/?/?:@!$&'()*+,;=-._~"},
        {"https://h/?\xC3\xA9", "https://h/?%C3%A9"},
        {"https://h/#a\tb", "https://h/#a%09b"},
        {"https://h/#a#b", "https://h/#a%23b"},
        {"https://h/#[x]", "https://h/#%5Bx%5D"},
        {"https://h/#", "https://h/"},
        {"https://h?", "https://h?"},
        {"https://\xC3\xA9t\xC3\xA9.fr/", "https://%C3%A9t%C3%A9.fr/"},
        {"https://h/\xE2\x80\xAE", "https://h/%E2%80%AE"}, // bidi override
        {"https://h/%00", "https://h/%00"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        // Starts accumulate in the fake, so the list is emptied for the count of one to apply to
        // this row alone.
        platform.started.clear();
        ASSERT_TRUE(openExternal(row.text, platform));
        ASSERT_EQ(platform.started.size(), 1u);
        EXPECT_EQ(platform.started[0].application, kHandler);
        EXPECT_EQ(platform.started[0].commandLine, "rundll32.exe url.dll,FileProtocolHandler " + row.url);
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
        "https://a\"b/",
        "https://a<b/",
        "https://a>b/",
        std::string(3 * 1024 * 1024, 'a'),
        "https://h/" + std::string(1, '\x7F'),
    };
    for (const std::string& text : rows)
    {
        Result<> result = openExternal(text, platform);
        ASSERT_FALSE(result) << text.substr(0, 80);
        EXPECT_EQ(result.error().message, "Adresse HTTPS invalide");
    }
    // Nothing clears the list inside the loop, so this one check covers each refused row.
    EXPECT_TRUE(platform.started.empty());
}

TEST_F(Opener, AcceptsMegabytesOfText)
{
    // That makes 10 + 2,097,152 + 1 + 1,048,576 = 3,145,739 bytes. The letters need no encoding,
    // so the text must come out unchanged.
    std::string text = "https://h/" + std::string(2 * 1024 * 1024, 'p') + "?" + std::string(1024 * 1024, 'q');
    ASSERT_TRUE(openExternal(text, platform));
    EXPECT_EQ(platform.started.at(0).commandLine, "rundll32.exe url.dll,FileProtocolHandler " + text);
}

TEST_F(Opener, PassesTheEnvironmentAndAddsSystemRootOnlyWhenMissing)
{
    ASSERT_TRUE(openExternal("https://h/", platform));
    // "SystemRoot" counts as present although the added name is spelled "SYSTEMROOT", because
    // names are matched in any letter case.
    EXPECT_EQ(platform.started.at(0).environment, platform.variables);

    platform.variables = {"PATH=C:\\Windows\\system32", "A=1"};
    platform.windowsDirectory = "D:\\Win";
    ASSERT_TRUE(openExternal("https://h/", platform));
    EXPECT_EQ(platform.started.at(1).environment,
              (std::vector<std::string>{"PATH=C:\\Windows\\system32", "A=1", "SYSTEMROOT=D:\\Win"}));
}

TEST_F(Opener, StartsTheHandlerOfTheSystemFolderWhateverThePathSays)
{
    // A search through this PATH would try the downloads folder and the current one before the
    // system folder, and PATHEXT would prefer a .BAT; neither may influence which program starts.
    platform.variables = {"PATH=C:\\Users\\me\\Downloads;.;C:\\Windows\\system32", "PATHEXT=.BAT;.CMD;.EXE"};
    platform.systemDirectory = "D:\\Sys\\System32";
    ASSERT_TRUE(openExternal("https://h/", platform));
    ASSERT_EQ(platform.started.size(), 1u);
    EXPECT_EQ(platform.started[0].application, "D:\\Sys\\System32\\rundll32.exe");
    EXPECT_EQ(platform.started[0].commandLine, "rundll32.exe url.dll,FileProtocolHandler https://h/");

    // With no system folder the call fails before any start, as the unchanged count shows, instead
    // of falling back to PATH.
    platform.systemDirectory = "";
    Result<> result = openExternal("https://h/", platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "exec: \"rundll32.exe\": the system folder is unknown");
    EXPECT_EQ(platform.started.size(), 1u);
}

TEST_F(Opener, ReturnsTheErrorOfTheStart)
{
    // The fake returns this result from its start, and the message must reach the caller
    // unaltered.
    platform.startResult = fail("fork/exec " + kHandler + ": Access denied.");
    Result<> result = openExternal("https://h/", platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "fork/exec " + kHandler + ": Access denied.");
}

TEST_F(Opener, HandsOffABurstThenOneASecond)
{
    FakeClock clock;
    HandOffLimit limit(clock);
    // Folds success and error into one string so that each step can be compared on one line; the
    // limit is shared by reference across the calls.
    auto open = [&](std::string_view text) {
        Result<> result = openExternal(text, platform, &limit);
        return result ? std::string("ok") : result.error().message;
    };
    for (int i = 0; i < HandOffLimit::kBurst; ++i)
        EXPECT_EQ(open("https://h/" + std::to_string(i)), "ok") << i;
    EXPECT_EQ(open("https://h/more"), "Ouvertures trop rapproch\xC3\xA9"
                                      "es");
    // A refused address is refused as such and counts for nothing.
    EXPECT_EQ(open("http://h/"), "Adresse HTTPS invalide");
    // Five is kBurst: neither the call over the limit nor the invalid address reached the
    // platform.
    EXPECT_EQ(platform.started.size(), 5u);

    // The burst was spent at time 0, so at 999 ms nothing has come back. One more millisecond
    // completes the second and allows exactly one opening, and the refused try at 999 ms did not
    // restart the wait.
    clock.time += std::chrono::milliseconds(999);
    EXPECT_NE(open("https://h/early"), "ok");
    clock.time += std::chrono::milliseconds(1);
    EXPECT_EQ(open("https://h/later"), "ok");
    EXPECT_NE(open("https://h/again"), "ok");
    EXPECT_EQ(platform.started.size(), 6u);

    // A long pause gives back one burst, no more.
    clock.time += std::chrono::hours(1);
    for (int i = 0; i < HandOffLimit::kBurst; ++i)
        EXPECT_EQ(open("https://h/" + std::to_string(i)), "ok") << i;
    EXPECT_NE(open("https://h/more"), "ok");
    // The last recorded start is number 4 of the new burst, so the refused "more" was not started.
    EXPECT_EQ(platform.started.back().commandLine, "rundll32.exe url.dll,FileProtocolHandler https://h/4");
}

TEST_F(Opener, OnlyAHandlerThatStartedCountsTowardsTheLimit)
{
    FakeClock clock;
    HandOffLimit limit(clock);
    platform.startResult = fail("fork/exec " + kHandler + ": Access denied.");
    // Fifteen failures are three times the burst, yet each reports the start's own error and never
    // the limit's, so a failed start uses up nothing.
    for (int i = 0; i < 3 * HandOffLimit::kBurst; ++i)
    {
        Result<> result = openExternal("https://h/" + std::to_string(i), platform, &limit);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "fork/exec " + kHandler + ": Access denied.") << i;
    }
    // Nothing opened, so a whole burst is still there, at the same moment.
    platform.startResult = {};
    for (int i = 0; i < HandOffLimit::kBurst; ++i)
        EXPECT_TRUE(openExternal("https://h/" + std::to_string(i), platform, &limit)) << i;
    Result<> beyond = openExternal("https://h/beyond", platform, &limit);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().message, kTooManyHandOffs);
    // The fake records failed starts too: 15 failures and 5 successes make 20, and the call beyond
    // the burst adds none.
    EXPECT_EQ(platform.started.size(), 4u * HandOffLimit::kBurst);
}

TEST(EnvironmentVariables, AreMatchedInAnyLetterCase)
{
    // The first entry's name itself begins with "=", so the separator must be looked for after the
    // first character. Of two names differing only in case the earlier entry wins, a value may
    // contain "=", and "PAT" must not match as a prefix of "PATH".
    std::vector<std::string> environment{"=C:=C:\\work", "Path=C:\\a", "PATH=C:\\b", "x=1=2"};
    EXPECT_EQ(findVariable(environment, "path"), "C:\\a");
    EXPECT_EQ(findVariable(environment, "X"), "1=2");
    EXPECT_EQ(findVariable(environment, "=C:"), "C:\\work");
    EXPECT_EQ(findVariable(environment, "PAT"), std::nullopt);
}

// Repeating the same address is not merged into one start, and without a limit argument nothing
// holds the second call back.
TEST_F(Opener, StartsOneHandlerPerCall)
{
    ASSERT_TRUE(openExternal("https://h/", platform));
    ASSERT_TRUE(openExternal("https://h/", platform));
    EXPECT_EQ(platform.started.size(), 2u);
}

} // namespace
} // namespace zkm
