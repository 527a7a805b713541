// The deployment check's front end: its arguments, the player URL for a host, proxy settings as
// printed (never a password), and an explanation for every way the probe ends.
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/sha256.hpp"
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
    std::string written; // also put into the failure's text
    Result<HttpResponseHead> exchange(const HttpRequestHead& request, std::chrono::milliseconds) override
    {
        sent.push_back(request);
        return fail("refused to the test with password " + (request.proxy ? request.proxy->password : "") +
                    ", as written " + written);
    }
    ExchangeFailure failureKind(const HttpRequestHead&, const Error&) const override
    {
        return ExchangeFailure::ProxyUnreachable;
    }
};

check::Outcome runCheck(const std::vector<std::string>& arguments, AnswerTransport& transport,
                        std::map<std::string, std::string> environment = {},
                        std::optional<SystemProxyResult> systemAnswer = std::nullopt)
{
    check::System system{transport,
                         [environment](std::string_view name) -> std::optional<std::string> {
                             auto found = environment.find(std::string(name));
                             return found == environment.end() ? std::nullopt
                                                               : std::optional<std::string>(found->second);
                         },
                         "test", "no roots"};
    if (systemAnswer)
        system.systemProxy = [systemAnswer](std::string_view, std::chrono::milliseconds) {
            return *systemAnswer;
        };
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

TEST(Check, ShowsProxySettingsFromTheirPartsWithoutThePassword)
{
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"proxy.lan:3128", "http://proxy.lan:3128"},
        {"http://proxy.lan:3128", "http://proxy.lan:3128"},
        {"HTTP://proxy.lan", "http://proxy.lan"},
        {"http://user@proxy.lan:3128", "http://user@proxy.lan:3128"},
        {"http://user:pa%3Ass@proxy.lan:3128/", "http://user:***@proxy.lan:3128"},
        {"user:pw@proxy.lan", "http://user:***@proxy.lan"},
        // The parser takes the last "@": all before it is user information.
        {"http://u:pa@ssword@proxy.lan:3128", "http://u:***@proxy.lan:3128"},
        {"http://u:@proxy.lan:3128", "http://u:***@proxy.lan:3128"},
        {"http://do%3Amain:pw:more@proxy.lan:3128", "http://do%3Amain:***@proxy.lan:3128"},
        {"http://u:pw@[fd00::1]:3128", "http://u:***@[fd00::1]:3128"},
        {"socks5://u:pw@proxy.lan:1080", "socks5://u:***@proxy.lan:1080"},
        {"http://u:pw@proxy.lan:3128/path?pw#pw", "http://u:***@proxy.lan:3128"},
        {"http://user:p@w@bad proxy", std::nullopt},
        {"http://user:pw@bad proxy:3128", std::nullopt},
        {"http://user:pw@proxy.lan:99999", std::nullopt},
    };
    for (const auto& [value, shown] : cases)
    {
        SCOPED_TRACE(value);
        EXPECT_EQ(check::shownProxySetting(value), shown);
    }
}

// Passwords that broke the output when it was masked as a whole: one holding "@", one that is also a
// number or a JSON word, quotes and backslashes (escaped in the JSON text).
TEST(Check, TextAndJsonAreRightForAnyPassword)
{
    const std::pair<std::string, std::string> passwords[] = {
        {"pa@ssword", "pa@ssword"}, {"0", "0"},        {"null", "null"},
        {"a%22b", "a\"b"},          {"b%5Cs", "b\\s"}, {"t0p%20secret", "t0p secret"},
    };
    for (const auto& [written, password] : passwords)
    {
        SCOPED_TRACE(password);
        const std::map<std::string, std::string> environment{
            {"HTTPS_PROXY", "http://me:" + written + "@proxy.lan:8080"}};
        AnswerTransport textTransport;
        textTransport.written = written;
        check::Outcome text = runCheck({}, textTransport, environment);
        ASSERT_EQ(textTransport.sent.size(), 1u);
        EXPECT_EQ(textTransport.sent[0].proxy->password, password);
        EXPECT_NE(text.out.find("Proxy setting HTTPS_PROXY: http://me:***@proxy.lan:8080\n"),
                  std::string::npos)
            << text.out;
        EXPECT_NE(text.out.find("refused to the test with password ***, as written ***]"), std::string::npos)
            << text.out;
        if (password.size() > 4)
        {
            EXPECT_EQ(text.out.find(password), std::string::npos) << text.out;
        }

        AnswerTransport jsonTransport;
        jsonTransport.written = written;
        check::Outcome json = runCheck({"--json"}, jsonTransport, environment);
        nlohmann::json parsed = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << json.out;
        EXPECT_TRUE(parsed["elapsedMs"].is_number_integer());
        EXPECT_EQ(parsed["limitMs"], 12000);
        EXPECT_EQ(parsed["proxySettings"]["https"], "http://me:***@proxy.lan:8080");
        EXPECT_EQ(parsed["proxySettings"]["http"], nullptr);
        const nlohmann::json& request = parsed["requests"][0];
        EXPECT_EQ(request["url"], "https://music.example.org/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows");
        EXPECT_EQ(request["proxy"], "http://proxy.lan:8080");
        EXPECT_EQ(request["proxyUser"], "me");
        EXPECT_EQ(request["proxySource"], "HTTPS_PROXY");
        EXPECT_EQ(request["error"], "refused to the test with password ***, as written ***");
        EXPECT_EQ(request["status"], nullptr);
        if (password.size() > 4)
        {
            EXPECT_EQ(json.out.find(password), std::string::npos) << json.out;
        }
    }
}

// A proxy failure names where the proxy came from: the variable as it was set, or the system's
// settings with their answer (its passwords hidden too).
TEST(Check, NamesTheSourceOfAProxyFailure)
{
    struct Case
    {
        std::map<std::string, std::string> environment;
        std::optional<SystemProxyResult> system;
        std::vector<std::string> says;
        std::vector<std::string> never;
    };
    const Case cases[] = {
        {{{"https_proxy", "https://proxy.lan:3128"}},
         {},
         {"proxy-setting", "the proxy setting https_proxy cannot be read"},
         {"HTTPS_PROXY", "system's"}},
        {{},
         SystemProxyAnswer{"socks=proxy.lan:1080", "<local>"},
         {"proxy-setting", "the system's proxy settings (for https://music.example.org/",
          "proxy list \\\"socks=proxy.lan:1080\\\" and the bypass list \\\"<local>\\\")",
          "name no proxy that can carry"},
         {"HTTPS_PROXY (", "setting HTTPS_PROXY", "https_proxy"}},
        {{},
         SystemProxyAnswer{"http=other.lan:80;https=sys:hunter22@proxy.lan:3128", ""},
         {"request-failed",
          "proxy http://proxy.lan:3128 could not be reached (this proxy comes from the system's proxy "
          "settings",
          "https=***@proxy.lan:3128", "\"proxySource\": \"system\""},
         {"hunter22", "HTTPS_PROXY"}},
        {{{"HTTPS_PROXY", "proxy.lan:3128"}},
         SystemProxyAnswer{"other.lan:80", ""},
         {"request-failed", "could not be reached (this proxy comes from HTTPS_PROXY)"},
         {"the system's proxy settings"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.says.back());
        AnswerTransport transport;
        check::Outcome outcome = runCheck({"--json"}, transport, c.environment, c.system);
        EXPECT_EQ(outcome.exit, check::Exit::Guidance);
        EXPECT_FALSE(nlohmann::json::parse(outcome.out, nullptr, false).is_discarded()) << outcome.out;
        for (const std::string& said : c.says)
            EXPECT_NE(outcome.out.find(said), std::string::npos) << said << "\n" << outcome.out;
        for (const std::string& unsaid : c.never)
            EXPECT_EQ(outcome.out.find(unsaid), std::string::npos) << unsaid << "\n" << outcome.out;
    }
}

// The system's proxy list is shown rebuilt from its entries as the probe reads them, every user
// information masked: a password holding the list's separators (";", ",", white space) is cut into
// entries of its own, none of which shows it.
TEST(Check, ShowsTheSystemsProxyListWithoutAnyPassword)
{
    struct Case
    {
        std::string list;
        std::string shown;
        std::vector<std::string> never;
    };
    const Case cases[] = {
        {"https=k9user:pa;ss@proxy.lan:8080", "https=(unreadable);***@proxy.lan:8080", {"pa;ss", "k9user"}},
        {"https=k9user:pa,ss@proxy.lan:8080", "https=(unreadable);***@proxy.lan:8080", {"pa,ss", "k9user"}},
        {"https=k9user:pa ss@proxy.lan:8080", "https=(unreadable);***@proxy.lan:8080", {"pa ss", "k9user"}},
        {"k9user:secret\tword@proxy.lan:3128", "(unreadable);***@proxy.lan:3128", {"secret", "k9user"}},
        {"HTTPS=k9user:p@ss;word@proxy.lan:8080", "https=***@ss;***@proxy.lan:8080", {"p@ss;word"}},
        {"k9user:pass=word;x@proxy.lan:8080", "(unreadable);***@proxy.lan:8080", {"pass=word", "k9user"}},
        {"https=k9user:p%3Bw0rd@proxy.lan:8080", "https=***@proxy.lan:8080", {"p%3Bw0rd", "p;w0rd"}},
        {"socks=k9user:hunter22@s.lan:1080 ; direct", "socks=***@s.lan:1080;DIRECT", {"hunter22", "k9user"}},
        {"http=a.lan:80;https=http://k9user:hunter22@[fd00::1]:3128/x",
         "http=a.lan:80;https=http://***@[fd00::1]:3128",
         {"hunter22", "/x"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.list);
        AnswerTransport textTransport;
        check::Outcome text = runCheck({}, textTransport, {}, SystemProxyAnswer{c.list, "<local>"});
        EXPECT_NE(text.out.find("proxy list \"" + c.shown + "\", bypass list \"<local>\"\n"),
                  std::string::npos)
            << text.out;
        AnswerTransport jsonTransport;
        check::Outcome json = runCheck({"--json"}, jsonTransport, {}, SystemProxyAnswer{c.list, "<local>"});
        nlohmann::json parsed = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << json.out;
        ASSERT_EQ(parsed["systemProxy"].size(), 1u) << json.out;
        EXPECT_EQ(parsed["systemProxy"][0]["proxies"], c.shown);
        for (const std::string& secret : c.never)
        {
            EXPECT_EQ(text.out.find(secret), std::string::npos) << secret << "\n" << text.out;
            EXPECT_EQ(json.out.find(secret), std::string::npos) << secret << "\n" << json.out;
        }
    }
}

// The system's settings that could not be asked at all (no thread for the lookup) are not blamed on
// the time limit.
TEST(Check, TellsALookupThatCouldNotRunFromTheTimeLimit)
{
    struct Case
    {
        SystemProxyMiss miss;
        std::string end;
        std::string says;
        std::string never;
    };
    const Case cases[] = {
        {SystemProxyMiss::TimeLimit, "proxy-lookup-time-limit", "the 12-second limit ran out while",
         "thread"},
        {SystemProxyMiss::NotRun, "proxy-lookup-not-run", "no thread (or no memory) could be had", "ran out"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.end);
        AnswerTransport transport;
        check::Outcome json = runCheck({"--json"}, transport, {}, std::unexpected(c.miss));
        EXPECT_EQ(json.exit, check::Exit::Guidance);
        nlohmann::json parsed = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << json.out;
        EXPECT_EQ(parsed["end"], c.end);
        const std::string explanation = parsed["explanation"];
        EXPECT_NE(explanation.find(c.says), std::string::npos) << explanation;
        EXPECT_EQ(explanation.find(c.never), std::string::npos) << explanation;
        check::Outcome text = runCheck({}, transport, {}, std::unexpected(c.miss));
        EXPECT_NE(text.out.find(explanation + "\n"), std::string::npos) << text.out;
        EXPECT_TRUE(transport.sent.empty());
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
                                               {"HOST.example"},
                                               {"0x7f.1"},
                                               {"music.1"}})
    {
        SCOPED_TRACE(arguments.back());
        AnswerTransport transport;
        check::Outcome outcome = runCheck(arguments, transport);
        EXPECT_EQ(outcome.exit, check::Exit::Usage);
        EXPECT_FALSE(outcome.err.empty());
        EXPECT_TRUE(transport.sent.empty());
    }
}

// A host the engine reads as an IPv4 address is refused as the build setting refuses it, naming the
// address's own form.
TEST(Check, NamesTheAddressTheEngineReadsInAHost)
{
    AnswerTransport transport;
    EXPECT_EQ(runCheck({"010.0.0.1"}, transport).err,
              "zkm-check: \"010.0.0.1\" ends in a number, so the browser engine reads it as the IPv4 address "
              "8.0.0.1: give that form\n");
    EXPECT_EQ(runCheck({"music.1"}, transport).err,
              "zkm-check: \"music.1\" ends in a number, so the browser engine reads it as an IPv4 address, "
              "and it is none\n");
    EXPECT_EQ(runCheck({"--json", "8.0.0.1"}, transport).exit, check::Exit::Guidance);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].host, "8.0.0.1");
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
                          HttpResponseHead{404, {}, {}}, {}, {}};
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
        {ProbeEnd::ExchangeFailed,
         {failed},
         "",
         "proxy http://proxy.lan:3128 could not be reached (this proxy comes from HTTPS_PROXY)"},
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
         "the proxy setting HTTPS_PROXY cannot be read"},
        {ProbeEnd::ProxySetting,
         {answered},
         "http://music.example.org/",
         "the proxy setting HTTP_PROXY cannot be read"},
    };
    check::ProxySources variables;
    variables.environment.httpsProxy = "https://proxy.lan:3128";
    variables.environment.httpProxy = "socks5://proxy.lan:1080";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.says);
        ProbeReport report;
        report.end = c.end;
        report.available = c.end == ProbeEnd::Available;
        report.requests = c.requests;
        report.refused = c.refused;
        std::string text = check::explanation(report, variables);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find(report.available ? "player" : "installation guidance page"), std::string::npos);
    }
}

// A server of files by path: 200 with the body (when asked for, within its limit), else 404.
class FilesTransport final : public HttpTransport
{
  public:
    std::map<std::string, std::string> files;
    std::vector<HttpRequestHead> sent;
    Result<HttpResponseHead> exchange(const HttpRequestHead& request, std::chrono::milliseconds) override
    {
        sent.push_back(request);
        auto found = files.find(request.target);
        if (found == files.end())
            return HttpResponseHead{404, {}, {}};
        if (!request.bodyLimit)
            return HttpResponseHead{200, {}, {}};
        if (found->second.size() > *request.bodyLimit)
            return fail("the answer is longer than " + std::to_string(*request.bodyLimit) + " bytes");
        return HttpResponseHead{200, {}, found->second};
    }
};

// Once the player answers, the check reads the update published beside it as the program would, and
// says whether the manifest and the installer agree; the signer where the build can check it.
TEST(Check, ChecksThePublishedUpdateWhenThePlayerAnswers)
{
    const std::string player = "/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows";
    const std::string folder = "/ZORVEK/KALMIRO/WEB/MUSIC/windows/";
    const std::string installer = "MZ installer bytes";
    Sha256 sha;
    sha.update(installer);
    const std::string hash = hexDigest(sha.finish());
    auto manifest = [&](std::size_t size, const std::string& sha256) {
        return R"({"version": "1.0.2", "installer": "ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe", "size": )" +
               std::to_string(size) + R"(, "sha256": ")" + sha256 + "\"}";
    };
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> files;
        std::optional<Result<SignerMatch>> signer;
        std::string line;
        std::string signerLine;
    };
    const std::string name = "ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe";
    const Case cases[] = {
        {"agreeing, the signer unchecked",
         {{player, ""},
          {folder + "update.json", manifest(installer.size(), hash)},
          {folder + name, installer}},
         std::nullopt,
         "Update: the manifest and the installer agree",
         "Update signer: not checked by this build"},
        {"agreeing, the program's signer",
         {{player, ""},
          {folder + "update.json", manifest(installer.size(), hash)},
          {folder + name, installer}},
         Result<SignerMatch>(SignerMatch::SameCertificate),
         "Update: the manifest and the installer agree",
         "Update signer: the program's own certificate"},
        {"another signer",
         {{player, ""},
          {folder + "update.json", manifest(installer.size(), hash)},
          {folder + name, installer}},
         Result<SignerMatch>(SignerMatch::Other),
         "Update: no: the installer's signer is not the program's",
         "Update signer: not the program's"},
        {"another hash",
         {{player, ""},
          {folder + "update.json", manifest(installer.size(), std::string(64, 'a'))},
          {folder + name, installer}},
         std::nullopt,
         "Update: no: the installer's SHA-256 is not the manifest's",
         ""},
        {"a longer installer",
         {{player, ""}, {folder + "update.json", manifest(5, hash)}, {folder + name, installer}},
         std::nullopt,
         "Update: no: the installer cannot be downloaded: the answer is longer than 5 bytes",
         ""},
        {"no manifest",
         {{player, ""}},
         std::nullopt,
         "Update: no: the manifest cannot be read: the server answered 404",
         ""},
        {"a malformed manifest",
         {{player, ""}, {folder + "update.json", "{"}},
         std::nullopt,
         "Update: no: the program ignores the manifest: a manifest that is not a JSON object",
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FilesTransport transport;
        transport.files = c.files;
        check::System system{transport, [](std::string_view) { return std::optional<std::string>(); }, "test",
                             "no roots"};
        if (c.signer)
            system.installerSigner = [&c](const std::string&) { return *c.signer; };
        check::Outcome outcome = check::run({}, "music.example.org", system);
        EXPECT_EQ(outcome.exit, check::Exit::Player);
        EXPECT_NE(outcome.out.find("Update manifest: https://music.example.org" + folder + "update.json\n"),
                  std::string::npos)
            << outcome.out;
        EXPECT_NE(outcome.out.find(c.line + "\n"), std::string::npos) << outcome.out;
        if (!c.signerLine.empty())
        {
            EXPECT_NE(outcome.out.find(c.signerLine), std::string::npos) << outcome.out;
        }
        // The probe's request reads no body; the update's downloads are bounded.
        EXPECT_FALSE(transport.sent[0].bodyLimit);
        for (std::size_t i = 1; i < transport.sent.size(); ++i)
            EXPECT_TRUE(transport.sent[i].bodyLimit);

        check::Outcome json = check::run({"--json"}, "music.example.org", system);
        nlohmann::json object = nlohmann::json::parse(json.out);
        EXPECT_EQ(object["update"]["agrees"], c.line == "Update: the manifest and the installer agree");
    }

    // The guidance page: nothing of the update is asked for.
    FilesTransport transport;
    check::System system{transport, [](std::string_view) { return std::optional<std::string>(); }, "test",
                         "no roots"};
    check::Outcome outcome = check::run({}, "music.example.org", system);
    EXPECT_EQ(outcome.exit, check::Exit::Guidance);
    EXPECT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(outcome.out.find("Update"), std::string::npos);
}

} // namespace
} // namespace zkm
