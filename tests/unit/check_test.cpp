// The deployment check's front end: its arguments, the player URL for a host, proxy settings as
// printed (never a password), and an explanation for every way the probe ends.
#include <gtest/gtest.h>
#include <map>

#include "tools/check/check.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;

class AnswerTransport final : public HttpTransport
{
  public:
    std::vector<HttpRequestHead> sent;
    Result<HttpResponseHead> exchange(const HttpRequestHead& request, std::chrono::milliseconds) override
    {
        sent.push_back(request);
        return fail("refused to the test with password " + (request.proxy ? request.proxy->password : ""));
    }
    ExchangeFailure failureKind(const HttpRequestHead&, const Error&) const override
    {
        return ExchangeFailure::ProxyUnreachable;
    }
};

check::Outcome runCheck(const std::vector<std::string>& arguments, AnswerTransport& transport,
                        std::map<std::string, std::string> environment = {})
{
    check::System system{transport,
                         [environment](std::string_view name) -> std::optional<std::string> {
                             auto found = environment.find(std::string(name));
                             return found == environment.end() ? std::nullopt
                                                               : std::optional<std::string>(found->second);
                         },
                         "test", "no roots"};
    return check::run(arguments, "music.example.org", system);
}

TEST(Check, PlayerUrlOnlyForAPlainHostName)
{
    EXPECT_EQ(check::playerUrlFor("music.example.org"),
              "https://music.example.org/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows");
    EXPECT_EQ(check::playerUrlFor("localhost"), "https://localhost/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows");
    for (std::string_view bad :
         {"", "Music.example.org", "music.example.org:443", "https://music.example.org",
          "music.example.org/x", "-music.example.org", "music-.example.org", "music..example.org",
          ".example.org", "user@music.example.org", "m\xC3\xBCsic.org"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(check::playerUrlFor(bad), std::nullopt);
    }
}

TEST(Check, ShowsProxySettingsWithoutTheirPassword)
{
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"proxy.lan:3128", "proxy.lan:3128"},
        {"http://proxy.lan:3128", "http://proxy.lan:3128"},
        {"http://user@proxy.lan:3128", "http://user@proxy.lan:3128"},
        {"http://user:pa%3Ass@proxy.lan:3128/", "http://user:***@proxy.lan:3128/"},
        {"user:pw@proxy.lan", "http://user:***@proxy.lan"},
        {"http://user:p@w@bad proxy", std::nullopt},
        {"http://user:pw@bad proxy:3128", std::nullopt},
    };
    for (const auto& [value, shown] : cases)
    {
        SCOPED_TRACE(value);
        EXPECT_EQ(check::shownProxySetting(value), shown);
    }
}

TEST(Check, NeverPrintsTheProxyPassword)
{
    for (bool json : {false, true})
    {
        AnswerTransport transport;
        std::vector<std::string> arguments;
        if (json)
            arguments.push_back("--json");
        check::Outcome outcome =
            runCheck(arguments, transport, {{"HTTPS_PROXY", "http://me:t0p%20secret@proxy.lan:8080"}});
        EXPECT_EQ(outcome.exit, check::Exit::Guidance);
        ASSERT_EQ(transport.sent.size(), 1u);
        EXPECT_EQ(transport.sent[0].proxy->password, "t0p secret");
        EXPECT_EQ(outcome.out.find("t0p"), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("proxy.lan:8080"), std::string::npos) << outcome.out;
    }
}

TEST(Check, BadUsageSendsNothing)
{
    for (std::vector<std::string> arguments :
         std::vector<std::vector<std::string>>{{"--url"},
                                               {"--url", "file:///etc/passwd"},
                                               {"--url", "javascript:alert(1)"},
                                               {"--url", "https:///nohost"},
                                               {"-x"},
                                               {"one.example", "two.example"},
                                               {"--url", "https://a.example/", "b.example"},
                                               {"HOST.example"}})
    {
        SCOPED_TRACE(arguments.back());
        AnswerTransport transport;
        check::Outcome outcome = runCheck(arguments, transport);
        EXPECT_EQ(outcome.exit, check::Exit::Usage);
        EXPECT_FALSE(outcome.err.empty());
        EXPECT_TRUE(transport.sent.empty());
    }
}

TEST(Check, ProbesTheConfiguredHostByDefault)
{
    AnswerTransport transport;
    check::Outcome outcome = runCheck({"--json"}, transport);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].host, "music.example.org");
    EXPECT_EQ(transport.sent[0].target, "/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows");
    EXPECT_NE(outcome.out.find("\"shows\": \"guidance page\""), std::string::npos) << outcome.out;
}

TEST(Check, ExplainsEveryEnd)
{
    ProbeRequest answered{"https://music.example.org/p", {}, {}, 12000ms, 5ms,
                          HttpResponseHead{404, {}},     {}, {}};
    ProbeRequest failed{"https://music.example.org/p",
                        {},
                        ProxyServer{"proxy.lan", 3128, "", ""},
                        12000ms,
                        5ms,
                        {},
                        Error{"x"},
                        ExchangeFailure::ProxyUnreachable};
    struct Case
    {
        ProbeEnd end;
        std::vector<ProbeRequest> requests;
        std::string refused;
        std::string says;
    };
    const Case cases[] = {
        {ProbeEnd::Available, {answered}, "", "would show the player"},
        {ProbeEnd::FinalStatus, {answered}, "", "was 404 Not Found"},
        {ProbeEnd::ExchangeFailed, {failed}, "", "proxy http://proxy.lan:3128 could not be reached"},
        {ProbeEnd::TimeLimit, {answered}, "", "12-second limit ran out"},
        {ProbeEnd::TooManyRedirects, {answered}, "", "at most 10 requests"},
        {ProbeEnd::UnreadableLocation, {answered}, "http://bad host/", "\"http://bad host/\" cannot be read"},
        {ProbeEnd::UnsupportedLocation,
         {answered},
         "file:///x",
         "\"file:///x\", which is not an http or https"},
        {ProbeEnd::UnsupportedLocation, {}, "ftp://x/", "the address \"ftp://x/\""},
        {ProbeEnd::ProxySetting,
         {},
         "https://music.example.org/",
         "HTTPS_PROXY (or https_proxy) cannot be read"},
        {ProbeEnd::ProxySetting,
         {answered},
         "http://music.example.org/",
         "HTTP_PROXY (or http_proxy) cannot be read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.says);
        ProbeReport report;
        report.end = c.end;
        report.available = c.end == ProbeEnd::Available;
        report.requests = c.requests;
        report.refused = c.refused;
        std::string text = check::explanation(report);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find(report.available ? "player" : "installation guidance page"), std::string::npos);
    }
}

} // namespace
} // namespace zkm
