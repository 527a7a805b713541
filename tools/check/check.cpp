// The check's verdict and its explanation. The probe itself is the program's (player/probe.cpp): this
// file only reads its record of the exchange and puts it into words, as text or as one JSON object.
#include "tools/check/check.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/ascii.hpp"
#include "platform/build_info.hpp"
#include "platform/ip_address.hpp"
#include "platform/sha256.hpp"
#include "platform/url.hpp"
#include "update/download.hpp"
#include "update/version.hpp"

namespace zkm::check
{
namespace
{

// Does not check the host. playerUrlFor does that before calling, and the usage text deliberately
// passes the placeholder HOST.
std::string playerUrl(std::string_view host)
{
    return "https://" + std::string(host) + std::string(build::kPlayerPath) + "?client=windows";
}

// Put together during static initialization because it contains the built-in player path. The exit
// codes listed at its end belong to the contract with scripts and have to stay in step with what
// run returns.
const std::string kUsage =
    "usage: zkm-check [--json] [HOST | --url URL]\n"
    "  Runs the program's availability probe against " +
    playerUrl("HOST") +
    "\n"
    "  (without HOST: the player host the program was built for) and explains what the program would\n"
    "  show. Proxies come from HTTPS_PROXY, HTTP_PROXY and NO_PROXY, as for the program.\n"
    "  --url URL  probe this http or https URL instead of the player URL\n"
    "  --json     print the result as one JSON object\n"
    "  When the player answers, the update published beside it (windows/update.json) is checked too.\n"
    "Exit status: 0 the program would show the player, 1 the guidance page, 2 bad usage.\n";

// What stands for a proxy list's entry that cannot be read, since it might then hold a password.
constexpr std::string_view kUnreadableEntry = "(unreadable)";

std::string ms(std::chrono::milliseconds value)
{
    return std::to_string(value.count()) + " ms";
}

// Leaves out user name and password, so the result can go into any sentence or JSON field. The
// scheme is fixed because the probe can use plain http proxies only.
std::string proxyName(const ProxyServer& proxy)
{
    return "http://" + proxy.host + ":" + std::to_string(proxy.port);
}

// The phrases come from this table and not from the server's status line, so the output is the
// same whatever wording a server sends.
std::string reasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // An empty phrase tells statusText to print the number alone.
    default:
        return "";
    }
}

// Gives "404 Not Found" for 404 but just "418" for 418, which is not in the table, without a
// trailing blank.
std::string statusText(int status)
{
    std::string phrase = reasonPhrase(status);
    return std::to_string(status) + (phrase.empty() ? "" : " " + phrase);
}

// These words are the "end" field of the JSON output, so scripts may compare them: renaming one
// changes the output format. The switch has no default, which lets a compiler warn when a new
// enumerator is not handled.
std::string_view endName(ProbeEnd end)
{
    switch (end)
    {
    case ProbeEnd::Available:
        return "available";
    case ProbeEnd::FinalStatus:
        return "final-status";
    case ProbeEnd::ExchangeFailed:
        return "request-failed";
    case ProbeEnd::TimeLimit:
        return "time-limit";
    case ProbeEnd::ProxyLookupTimeLimit:
        return "proxy-lookup-time-limit";
    case ProbeEnd::ProxyLookupNotRun:
        return "proxy-lookup-not-run";
    case ProbeEnd::TooManyRedirects:
        return "too-many-redirects";
    case ProbeEnd::UnreadableLocation:
        return "unreadable-location";
    case ProbeEnd::UnsupportedLocation:
        return "unsupported-location";
    case ProbeEnd::ProxySetting:
        return "proxy-setting";
    }
    return "unknown";
}

// The words of the JSON field "failure". json asks for them only when the request has an error,
// because the failure value has no meaning for a request that was answered.
std::string_view failureName(ExchangeFailure failure)
{
    switch (failure)
    {
    case ExchangeFailure::Other:
        return "other";
    case ExchangeFailure::TimeLimit:
        return "time-limit";
    case ExchangeFailure::NameNotResolved:
        return "name-not-resolved";
    case ExchangeFailure::ConnectionFailed:
        return "connection-failed";
    case ExchangeFailure::ConnectionDropped:
        return "connection-dropped";
    case ExchangeFailure::ProxyUnreachable:
        return "proxy-unreachable";
    case ExchangeFailure::ProxyRefused:
        return "proxy-refused";
    case ExchangeFailure::Certificate:
        return "certificate";
    case ExchangeFailure::SecureConnection:
        return "secure-connection";
    case ExchangeFailure::NotHttp:
        return "not-http";
    }
    return "other";
}

// "host:port" of a request's URL, for the sentences about connections.
std::string serverOf(const std::string& url)
{
    std::optional<Url> parsed = parseUrl(url);
    // Text that cannot be parsed is returned whole, so the sentence around it still names
    // something.
    if (!parsed)
        return url;
    std::string host = parsed->host;
    // The parsed host may already carry a port. No colon means there is none, and a closing
    // bracket at the end means that the colons belong to an IPv6 literal; in both cases the
    // scheme's default is added. A bracketed host followed by ":8080" ends in a digit and stays as
    // it is.
    if (host.find(':') == std::string::npos || host.back() == ']')
        host += parsed->scheme == "https" ? ":443" : ":80";
    return host;
}

// The proxy settings' passwords, as written and decoded. Every text that came from elsewhere (a
// server's Location, a transport's or the system's message, a URL reached through redirects) is
// cleaned of them field by field before anything is composed, so that no password shows whatever
// its characters, and the JSON output stays JSON (its numbers and its escapes are never touched).
class Secrets
{
  public:
    void add(std::string_view secret)
    {
        // An empty secret must never get in: masked would find it at every position and go on
        // inserting asterisks without end. Duplicates are dropped because the same password
        // usually arrives from several places.
        if (!secret.empty() && std::find(m_secrets.begin(), m_secrets.end(), secret) == m_secrets.end())
            m_secrets.emplace_back(secret);
    }

    // The password of a proxy setting's user information ("user:password@"), both forms.
    void addSetting(std::string_view value)
    {
        // Proxy settings are often written without a scheme. One is put in front so that parseUrl
        // can recognise the user information before the "@".
        std::string text =
            value.find("://") == std::string_view::npos ? "http://" + std::string(value) : std::string(value);
        std::optional<Url> url = parseUrl(text);
        if (!url || !url->rawUserInfo)
            return;
        // The first colon ends the user name, and later ones belong to the password: "u:p:q"
        // yields the secret "p:q". User information without a colon holds no password, so nothing
        // is added.
        std::size_t colon = url->rawUserInfo->find(':');
        if (colon == std::string::npos)
            return;
        std::string_view raw = std::string_view(*url->rawUserInfo).substr(colon + 1);
        // Both spellings are needed, since a message may quote the setting as written while
        // another part of the system prints the decoded value: "p%40q" is also looked for as
        // "p@q".
        add(raw);
        add(percentDecoded(raw));
    }

    // The passwords of a system answer's proxy list ("host:port", "https=user:pw@host:port", ...). A
    // password may hold the list's separators, so an entry's user information may begin in any entry
    // before its "@": every such beginning is taken, whatever longer text that makes a candidate.
    void addSystemList(std::string_view list)
    {
        // Traced on "a;u:p;q@h:1", the "@" is at 7 and the possible beginnings are 0, 2 and 6. The
        // first two both yield "p;q", which add keeps once, and "q" has no colon and is passed
        // over. Trying each beginning for each "@" costs more than one pass, which is acceptable
        // for short proxy lists.
        for (std::size_t at = list.find('@'); at != std::string_view::npos; at = list.find('@', at + 1))
            for (std::size_t begin = 0; begin < at; ++begin)
            {
                // A beginning counts only at the start of the list or right after a separator. The
                // test on begin also keeps the index begin - 1 from wrapping around at zero.
                if (begin > 0 &&
                    std::string_view(";, \t\r\n").find(list[begin - 1]) == std::string_view::npos)
                    continue;
                std::string_view userInfo = list.substr(begin, at - begin);
                std::size_t equals = userInfo.find('=');
                // A leading scheme word such as "https=" is cut off only if letters alone stand
                // before the "=". In "u:a=b" the colon is no letter, so that "=" stays part of the
                // password.
                if (equals != std::string_view::npos &&
                    std::all_of(userInfo.begin(), userInfo.begin() + static_cast<std::ptrdiff_t>(equals),
                                isAsciiLetter))
                    userInfo.remove_prefix(equals + 1);
                std::size_t colon = userInfo.find(':');
                if (colon == std::string_view::npos)
                    continue;
                add(userInfo.substr(colon + 1));
                add(percentDecoded(userInfo.substr(colon + 1)));
            }
    }

    // Works on its own copy of the text and of the list, so the stored order does not matter and
    // the object can be used from const code.
    std::string masked(std::string text) const
    {
        // The longest first: a password written with escapes holds its shorter forms' characters.
        std::vector<std::string> longestFirst = m_secrets;
        // With the secrets "ab" and "abc", replacing "ab" first would turn "abc" into "***c" and
        // give away the last character.
        std::sort(longestFirst.begin(), longestFirst.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        // The search goes on 3 characters further, behind the mask just written. Otherwise a
        // password that consists of an asterisk would be found in its own mask again and again.
        for (const std::string& secret : longestFirst)
            for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
                text.replace(at, secret.size(), "***");
        return text;
    }

    // Keeps an absent value absent, so a response without a Location can still be told from one
    // with an empty Location.
    std::optional<std::string> masked(const std::optional<std::string>& text) const
    {
        return text ? std::optional<std::string>(masked(*text)) : std::nullopt;
    }

  private:
    // Holds no empty entry and no duplicate, which add ensures; masked relies on the first of
    // these to terminate.
    std::vector<std::string> m_secrets;
};

// Has to see the untouched records: cleaned empties the proxies' passwords and rebuilds the system
// lists, after which there would be nothing left to collect. text and json therefore call this
// first.
Secrets secretsOf(const ProbeReport& report, const ProxySources& proxies)
{
    Secrets secrets;
    secrets.addSetting(proxies.environment.httpsProxy);
    secrets.addSetting(proxies.environment.httpProxy);
    for (const SystemProxyRecord& record : proxies.systemAnswers)
        secrets.addSystemList(record.answer.proxies);
    // The password the probe actually used is taken as well, so masking does not depend solely on
    // how the settings were parsed above.
    for (const ProbeRequest& request : report.requests)
        if (request.proxy)
            secrets.add(request.proxy->password);
    return secrets;
}

// The record with every text from elsewhere cleaned; the proxies' passwords themselves dropped.
ProbeReport cleaned(ProbeReport report, const Secrets& secrets)
{
    // The report was passed by value, so the caller's record keeps its passwords and only this
    // copy is changed. User names stay, because both outputs show them.
    for (ProbeRequest& request : report.requests)
    {
        request.url = secrets.masked(std::move(request.url));
        request.referer = secrets.masked(request.referer);
        if (request.proxy)
            request.proxy->password.clear();
        if (request.response)
            request.response->location = secrets.masked(request.response->location);
        if (request.error)
            request.error->message = secrets.masked(std::move(request.error->message));
    }
    // Its meaning depends on how the probe ended: the Location that was refused, or the URL for
    // which no usable proxy was found. Either may contain text from a server, hence the masking.
    report.refused = secrets.masked(std::move(report.refused));
    return report;
}

// The two proxy settings of the environment stay as written: later code either tests whether they
// are empty or shows them through shownProxySetting, which hides the password itself.
ProxySources cleaned(ProxySources proxies, const Secrets& secrets)
{
    for (SystemProxyRecord& record : proxies.systemAnswers)
    {
        // Masked with the same secrets as the request URLs, so systemAnswerFor can still match a
        // record to its request by comparing the texts.
        record.url = secrets.masked(std::move(record.url));
        // Rebuilt rather than masked: a password cut by the list's separators is no one text to find.
        record.answer.proxies = shownSystemProxyList(record.answer.proxies);
        record.answer.bypass = secrets.masked(std::move(record.answer.bypass));
    }
    return proxies;
}

bool isHttps(std::string_view url)
{
    return url.starts_with("https:");
}

// The variable that names the proxy for a request to `url`, when one does (else the system was asked).
std::optional<std::string> proxyVariable(std::string_view url, const ProxySources& proxies)
{
    // The scheme of this very request decides, not that of the first one. After a redirect from
    // https to http the other variable applies.
    bool secure = isHttps(url);
    const std::string& setting = secure ? proxies.environment.httpsProxy : proxies.environment.httpProxy;
    if (setting.empty())
        return std::nullopt;
    // A host that is reached directly owes its route to no variable, even though one is set. A URL
    // that cannot be parsed skips this test and is attributed to the variable.
    if (std::optional<Url> parsed = parseUrl(url);
        parsed && reachedDirectly(proxies.environment.noProxy, hostName(*parsed)))
        return std::nullopt;
    return secure ? proxies.httpsVariable : proxies.httpVariable;
}

// What the system answered for `url` (or for its scheme and host), as it is shown.
std::string systemAnswerFor(std::string_view url, const ProxySources& proxies)
{
    // The loop does not stop at a hit, so the last matching record wins, that is, the system's
    // most recent answer. The pointer refers into the caller's list and is used only within this
    // call.
    const SystemProxyRecord* found = nullptr;
    std::optional<Url> wanted = parseUrl(url);
    for (const SystemProxyRecord& record : proxies.systemAnswers)
    {
        std::optional<Url> asked = parseUrl(record.url);
        if (record.url == url ||
            (wanted && asked && asked->scheme == wanted->scheme && asked->host == wanted->host))
            found = &record;
    }
    // Reached when no answer was recorded for this address, as after a failed lookup, since run
    // keeps successful answers only. The sentence then names the source without details.
    if (!found)
        return "the system's proxy settings";
    return "the system's proxy settings (for " + found->url + " they answered the proxy list \"" +
           found->answer.proxies + "\" and the bypass list \"" + found->answer.bypass + "\")";
}

// Where the proxy of a request came from, as a closing remark of a sentence about a proxy failure.
std::string proxySourceRemark(const ProbeRequest& request, const ProxySources& proxies)
{
    // Begins with a blank and stands in parentheses so that it can be appended directly to a
    // clause. It is used for requests that went through a proxy; otherwise it would name a source
    // for something that does not exist.
    std::optional<std::string> variable = proxyVariable(request.url, proxies);
    return " (this proxy comes from " + (variable ? *variable : systemAnswerFor(request.url, proxies)) + ")";
}

// Returns a clause without a capital or a full stop. explanation puts it into a whole sentence,
// and text uses it bare after "failed:", so new cases have to fit both places.
std::string failureCause(const ProbeRequest& request, const ProxySources& proxies)
{
    const std::string server = serverOf(request.url);
    // Empty for a direct request. The two proxy cases below insert it unconditionally and count on
    // the failure kind being set only when a proxy was involved.
    const std::string proxy = request.proxy ? proxyName(*request.proxy) : "";
    switch (request.failure)
    {
    case ExchangeFailure::TimeLimit:
        // The seconds are spelled out here and again in explanation, whereas text and json print
        // kProbeTimeLimit. If the limit changes, these sentences have to be changed by hand.
        return "no answer came from " + server +
               " in time: the exchange is allowed 12 seconds in all, each TLS handshake 10";
    case ExchangeFailure::NameNotResolved:
        // Names have no port, so the part from the last colon on is cut off. Searching from the
        // end matters for a bracketed IPv6 literal, whose own colons must survive.
        return "the name " + server.substr(0, server.rfind(':')) +
               " does not resolve (no DNS entry reachable from here)";
    case ExchangeFailure::ConnectionFailed:
        return "the connection to " + server + " was refused or could not be made";
    case ExchangeFailure::ConnectionDropped:
        return server + " closed the connection before a complete answer";
    case ExchangeFailure::ProxyUnreachable:
        return "the proxy " + proxy + " could not be reached" + proxySourceRemark(request, proxies);
    case ExchangeFailure::ProxyRefused:
        return "the proxy " + proxy + " refused to open a tunnel to " + server +
               proxySourceRemark(request, proxies);
    case ExchangeFailure::Certificate:
        return "the certificate of " + server +
               " was refused: it is not signed by a trusted root, or it is not for this host name";
    // The most ambiguous failure: the transport tells only that no TLS session came about. The
    // sentence therefore lists the possible causes, and the proxy's source is added when there is
    // one to blame.
    case ExchangeFailure::SecureConnection:
        // Some transports (WinHTTP under Wine) report a tunnel the proxy refused this way too.
        if (request.proxy)
            return "the secure connection (TLS) to " + server + " through the proxy " + proxy +
                   " failed: the proxy may have refused the tunnel (does it want credentials?), or the "
                   "server's certificate is not trusted or is for another host name, or the server offers "
                   "neither TLS 1.2 nor TLS 1.3" +
                   proxySourceRemark(request, proxies);
        return "the secure connection (TLS) to " + server +
               " failed: its certificate is not trusted or is for another host name, or the server offers "
               "neither TLS 1.2 nor TLS 1.3";
    case ExchangeFailure::NotHttp:
        return server + " did not answer in HTTP";
    case ExchangeFailure::Other:
        break;
    }
    // The fallback for failures without a more exact kind. The transport's own message, which text
    // prints in brackets behind it, has to tell the rest.
    return "the request to " + server + " failed";
}

std::string statusCause(const ProbeRequest& last, const ProxySources& proxies)
{
    // Requires an answered request. explanation calls this only for a probe that ended with a
    // final status, so the response is not tested here.
    const HttpResponseHead& head = *last.response;
    const std::string status = statusText(head.status);
    // Comes before the general cases, since a 407 seen through a proxy is the proxy's answer and
    // not the player server's. Without a proxy it falls through to the sentence about the final
    // answer.
    if (head.status == 407 && last.proxy)
        return "the proxy " + proxyName(*last.proxy) + " answered " + status +
               ": it wants credentials, or refused the ones in the proxy setting" +
               proxySourceRemark(last, proxies);
    // What remains of the range is 301, 302, 303, 307 and 308, the codes the program follows. Such
    // an answer can be final only for want of a Location, which is what the sentence says.
    if (head.status >= 301 && head.status <= 308 && head.status != 304 && head.status != 305 &&
        head.status != 306)
        return "the final answer was a redirect (" + status + ") without a Location header";
    // All other codes land here, successful ones included: a 204 or 206 does not show the player
    // either. A 404 and the redirect codes that are not followed, such as 300 or 304, get a
    // further hint.
    std::string cause = "the final answer from " + last.url + " was " + status + ", and only 200 counts";
    if (head.status == 404)
        cause += " (the player's files are not there: the pack's MUSIC folder belongs in "
                 "/var/www/html/ZORVEK/KALMIRO/WEB/ of a server whose document root is /var/www/html)";
    else if (head.status >= 300 && head.status < 400)
        cause += " (the program follows only 301, 302, 303, 307 and 308 with a Location)";
    return cause;
}

// Meant for requests without a proxy only. It infers the reason from the settings, because the
// record of a request does not store why it went out directly.
std::string directReason(const ProbeRequest& request, const ProxySources& proxies)
{
    bool secure = isHttps(request.url);
    const std::string& setting = secure ? proxies.environment.httpsProxy : proxies.environment.httpProxy;
    if (setting.empty())
    {
        std::string reason = secure ? "no HTTPS_PROXY or https_proxy set" : "no HTTP_PROXY or http_proxy set";
        // The system is mentioned only if it could have been asked: a lookup is installed, or
        // answers are on record. Elsewhere the unset variable is the whole reason.
        return proxies.environment.system || !proxies.systemAnswers.empty()
                   ? reason + ", and the system's proxy settings name none for it"
                   : reason;
    }
    // A proxy is set for this scheme and yet none was used, which leaves the exceptions for local
    // hosts and NO_PROXY as the explanation.
    return "a local host or listed in NO_PROXY";
}

// Dot-separated labels of lower-case letters, digits and "-", neither beginning nor ending with "-".
bool isPlainHostName(std::string_view host)
{
    // 253 is the longest name DNS allows in written form. Refusing a dot at either end also
    // protects the loop: a leading one would make it read host[-1], a trailing one would make it
    // read one past the end.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' ||
        host.find("..") != std::string_view::npos)
        return false;
    std::size_t labelStart = 0;
    // Runs one step past the last character, so that the end of the text closes the last label
    // just as a dot closes the others.
    for (std::size_t i = 0; i <= host.size(); ++i)
    {
        if (i == host.size() || host[i] == '.')
        {
            // Looks at the label's first and last character once its end is known. For "a-.b" the
            // dot at 2 closes the label that starts at 0, host[1] is "-", and the name is refused.
            if (host[labelStart] == '-' || host[i - 1] == '-')
                return false;
            labelStart = i + 1;
            continue;
        }
        char c = host[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

nlohmann::json jsonOrNull(const std::optional<std::string>& value)
{
    // An absent value becomes null, while an empty text stays an empty string, so readers of the
    // JSON can tell them apart.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

std::optional<std::string> playerUrlFor(std::string_view host)
{
    // Two separate conditions: the spelling has to be plain, and the browser engine has to take
    // the name as it stands. "10.1" passes the first and fails the second, because an engine reads
    // it as a number. run repeats the first test to find out which one failed.
    if (!isPlainHostName(host) || !engineKeepsHost(host))
        return std::nullopt;
    return playerUrl(host);
}

// Returns nothing when the setting cannot be taken apart. Callers then have to print a placeholder
// and not the raw value, which might contain a password in an unexpected place.
std::optional<std::string> shownProxySetting(std::string_view value)
{
    std::string text =
        value.find("://") == std::string_view::npos ? "http://" + std::string(value) : std::string(value);
    std::optional<Url> url = parseUrl(text);
    if (!url || !url->hasAuthority)
        return std::nullopt;
    std::optional<HostPort> authority = hostAndPort(*url);
    // Blanks and control characters in a host would garble the output line. The cast to unsigned
    // char matters where char is signed: bytes from 0x80 up would otherwise be negative and count
    // as control characters.
    if (!authority || authority->host.empty() ||
        std::any_of(authority->host.begin(), authority->host.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }))
        return std::nullopt;
    std::string shown = url->scheme + "://";
    // The user name as written (the first ":" as written ends it, as the probe reads it); of the
    // password, only that there is one.
    if (url->rawUserInfo)
    {
        // Without a colon the position is npos and substr returns the whole user name, followed by
        // a plain "@". The asterisks thus appear only where a colon was written.
        std::size_t colon = url->rawUserInfo->find(':');
        shown += url->rawUserInfo->substr(0, colon) + (colon == std::string::npos ? "@" : ":***@");
    }
    shown += authority->host;
    if (authority->port)
        shown += ":" + std::to_string(*authority->port);
    return shown;
}

// Each entry as the program reads it (player/proxy): its scheme's name, then DIRECT or a proxy's address.
// A password may hold the list's separators, and then its pieces are entries of their own: all the
// user information of an entry is masked, and an entry that cannot be read is shown as unreadable.
std::string shownSystemProxyList(std::string_view list)
{
    // For the entry "https=u:p@h:1" the steps below produce "https=", then "***@", then "h" and
    // ":1". Entries are joined by ";" whatever separator the system used, and each contributes
    // some text, which is why a non-empty result is enough to know that a separator is due.
    std::string shown;
    for (std::string_view entry : systemListEntries(list))
    {
        if (!shown.empty())
            shown += ";";
        std::size_t equals = entry.find('=');
        if (equals != std::string_view::npos)
        {
            std::string_view kind = entry.substr(0, equals);
            // An "=" behind anything but letters may sit inside a password, as in "u:a=b@h".
            // Nothing of such an entry is copied, not even the part before the sign.
            if (kind.empty() || !std::all_of(kind.begin(), kind.end(), isAsciiLetter))
            {
                shown += kUnreadableEntry;
                continue;
            }
            // Written before the address is judged, so an entry with a good scheme and a bad
            // address appears as "https=(unreadable)".
            shown += asciiLowered(kind) + "=";
            entry.remove_prefix(equals + 1);
        }
        if (equalsIgnoringAsciiCase(entry, "DIRECT"))
        {
            shown += "DIRECT";
            continue;
        }
        bool schemeWritten = entry.find("://") != std::string_view::npos;
        std::optional<Url> url =
            parseUrl(schemeWritten ? std::string(entry) : "http://" + std::string(entry));
        std::optional<HostPort> authority = url && url->hasAuthority ? hostAndPort(*url) : std::nullopt;
        if (!authority || authority->host.empty())
        {
            shown += kUnreadableEntry;
            continue;
        }
        if (schemeWritten)
            shown += url->scheme + "://";
        if (url->rawUserInfo)
            shown += "***@";
        shown += authority->host;
        if (authority->port)
            shown += ":" + std::to_string(*authority->port);
    }
    return shown;
}

// Expects the cleaned records, since it quotes URLs and the refused address without masking them.
// The final answer, the final status and the failed exchange all need at least one recorded
// request; the other ends can do without.
std::string explanation(const ProbeReport& report, const ProxySources& proxies)
{
    // Null when the probe ended before it sent anything, for example because the proxy lookup ran
    // out of time.
    const ProbeRequest* last = report.requests.empty() ? nullptr : &report.requests.back();
    switch (report.end)
    {
    case ProbeEnd::Available:
        return "The program would show the player: the final answer, from " + last->url + ", was 200 OK.";
    case ProbeEnd::FinalStatus:
        return "The program would show the installation guidance page: " + statusCause(*last, proxies) + ".";
    case ProbeEnd::ExchangeFailed:
        return "The program would show the installation guidance page: " + failureCause(*last, proxies) + ".";
    case ProbeEnd::TimeLimit:
        return "The program would show the installation guidance page: the 12-second limit ran out during "
               "the redirects.";
    case ProbeEnd::ProxyLookupTimeLimit:
        return "The program would show the installation guidance page: the 12-second limit ran out while the "
               "system's proxy settings were asked for the route (automatic configuration: a configuration "
               "script, or its detection on the network).";
    case ProbeEnd::ProxyLookupNotRun:
        return "The program would show the installation guidance page: the system's proxy settings could not "
               "be asked for the route, since no thread (or no memory) could be had for the lookup (the "
               "computer is short of resources; this is not the 12-second limit).";
    // The count of 10 is part of the text and does not come from a constant here, so it has to be
    // changed together with the probe's limit.
    case ProbeEnd::TooManyRedirects:
        return "The program would show the installation guidance page: a redirect answered the 10th request, "
               "and the program makes at most 10 requests (a redirect loop?).";
    case ProbeEnd::UnreadableLocation:
        return "The program would show the installation guidance page: the redirect's Location \"" +
               report.refused + "\" cannot be read as a URL.";
    // No recorded request means that the starting address itself was refused; otherwise a redirect
    // led there. The wording follows from that.
    case ProbeEnd::UnsupportedLocation:
        return "The program would show the installation guidance page: " +
               std::string(last ? "a redirect led to \"" : "the address \"") + report.refused +
               "\", which is not an http or https URL with a host; the program follows no other kind of "
               "address.";
    // Here the refused text is the URL that needed a proxy, not a redirect's target. If a variable
    // applies to that URL, its setting was unreadable; if none does, the system's list had nothing
    // usable.
    case ProbeEnd::ProxySetting: {
        const std::string guidance = "The program would show the installation guidance page: ";
        if (std::optional<std::string> variable = proxyVariable(report.refused, proxies))
            return guidance + "the proxy setting " + *variable +
                   " cannot be read as an http proxy URL (an https:// or socks proxy cannot be used either).";
        return guidance + systemAnswerFor(report.refused, proxies) +
               " name no proxy that can carry the request to " + report.refused +
               " (a SOCKS or https:// proxy cannot, and the program does not go around the proxy the system "
               "names).";
    }
    }
    return {};
}

// Goes step by step from manifest to installer to signer and keeps the first problem found.
// Whatever was learned before a failure stays in the report, so the outputs can still show it.
UpdateReport checkUpdate(std::string_view playerUrl, const ProxyEnvironment& proxies, System& system)
{
    UpdateReport report;
    // The reference is resolved against the player's URL, so the update is looked for beside the
    // player, and after that the installer is resolved against the manifest. A reference that
    // cannot be resolved becomes an empty URL, which is handed to the download as it is.
    report.manifestUrl = resolveReference(playerUrl, "windows/update.json").value_or("");
    SteadyClock clock;
    Result<std::string> text = downloadUpdateFile(report.manifestUrl, system.transport, proxies, clock,
                                                  kManifestTimeLimit, kMaxManifestBytes);
    if (!text)
    {
        report.problem = "the manifest cannot be read: " + text.error().message;
        return report;
    }
    Result<UpdateManifest> manifest = readManifest(*text);
    if (!manifest)
    {
        report.problem = "the program ignores the manifest: " + manifest.error().message;
        return report;
    }
    // Stored before the installer is fetched, so version, size and digest are shown even when the
    // download fails.
    report.manifest = *manifest;
    report.installerUrl = resolveReference(report.manifestUrl, manifest->installer).value_or("");
    // The size the manifest promises serves as the byte limit, in the place where the manifest's
    // own download has kMaxManifestBytes.
    Result<std::string> installer = downloadUpdateFile(report.installerUrl, system.transport, proxies, clock,
                                                       kInstallerTimeLimit, manifest->size);
    if (!installer)
    {
        report.problem = "the installer cannot be downloaded: " + installer.error().message;
        return report;
    }
    Sha256 sha;
    sha.update(*installer);
    // The length is compared first because a truncated file is better explained by two byte counts
    // than by a digest that differs, as it then would anyway.
    if (installer->size() != manifest->size)
        report.problem = "the installer has " + std::to_string(installer->size()) +
                         " bytes, the manifest says " + std::to_string(manifest->size);
    else if (hexDigest(sha.finish()) != manifest->sha256)
        report.problem = "the installer's SHA-256 is not the manifest's";
    // Not every build has a signature check. Without one the report's signer stays unset, which
    // the outputs word differently from a signature that was refused.
    if (system.installerSigner)
    {
        // Recorded even after a wrong size or digest, so both findings can be shown. The tests on
        // the problem below keep an earlier one from being overwritten.
        report.signer = system.installerSigner(*installer);
        if (!report.problem && !*report.signer)
            report.problem = "the installer's signature: " + report.signer->error().message;
        else if (!report.problem && **report.signer == SignerMatch::Other)
            report.problem = "the installer's signer is not the program's";
    }
    return report;
}

namespace
{

// The value has three levels: unset when nothing was checked, an error when no signature was
// accepted, and otherwise how the signer compares with the program's own. They have to be tested
// in this order, since each dereference relies on the one before.
std::string signerText(const UpdateReport& update)
{
    if (!update.signer)
        return "not checked by this build (zkm-check.exe checks it on Windows)";
    if (!*update.signer)
        return "none accepted: " + update.signer->error().message;
    switch (**update.signer)
    {
    case SignerMatch::SameCertificate:
        return "the program's own certificate";
    case SignerMatch::Renewed:
        return "a renewal of the program's certificate (same subject, same issuing authority)";
    case SignerMatch::Other:
        return "not the program's";
    }
    return {};
}

// The same three levels as in signerText, but as fixed words for the JSON output. "unchecked" also
// covers a check that ended before it reached the signature.
std::string signerName(const UpdateReport& update)
{
    if (!update.signer)
        return "unchecked";
    if (!*update.signer)
        return "invalid";
    switch (**update.signer)
    {
    case SignerMatch::SameCertificate:
        return "same-certificate";
    case SignerMatch::Renewed:
        return "renewed";
    case SignerMatch::Other:
        return "other";
    }
    return {};
}

std::string updateVersionText(const UpdateManifest& manifest)
{
    // If this build's own version cannot be parsed, nothing counts as newer. json finds out
    // whether the update is newer by searching this text for "(newer", so the wording after the
    // parenthesis is relied on: "(not newer" must not match.
    std::optional<FixedFileVersion> built = parseVersion(build::kVersion);
    bool newer = built && offerFor(manifest, *built) == UpdateOffer::Newer;
    return manifest.versionText + (newer ? " (newer than this build's " : " (not newer than this build's ") +
           std::string(build::kVersion) + ")";
}

} // namespace

std::string text(const ProbeReport& probed, std::string_view playerUrl, const ProxySources& sources,
                 const System& system, const std::optional<UpdateReport>& update)
{
    // The order matters: the secrets are gathered from the raw records, and from then on only the
    // cleaned copies are used. A line added below should read report and proxies, not probed and
    // sources.
    const Secrets secrets = secretsOf(probed, sources);
    const ProbeReport report = cleaned(probed, secrets);
    const ProxySources proxies = cleaned(sources, secrets);
    std::string out = "Player URL: " + secrets.masked(std::string(playerUrl)) + "\n";
    out += "Transport: " + std::string(system.transportName) + "; certificates checked against " +
           std::string(system.trustedRoots) + "\n";
    auto setting = [&](const std::string& name, const std::string& value) {
        if (value.empty())
            return;
        // A setting that is present but unreadable is reported as such, because its text might
        // show a password and its absence would mislead the operator.
        std::optional<std::string> shown = shownProxySetting(value);
        out += "Proxy setting " + name + ": " + shown.value_or("(set, but it cannot be read)") + "\n";
    };
    setting(proxies.httpsVariable, proxies.environment.httpsProxy);
    setting(proxies.httpVariable, proxies.environment.httpProxy);
    if (!proxies.environment.noProxy.empty())
        out += "Reached without proxy (NO_PROXY): " + proxies.environment.noProxy + "\n";
    for (const SystemProxyRecord& record : proxies.systemAnswers)
        out += "System proxy settings for " + record.url + ": proxy list \"" + record.answer.proxies +
               "\", bypass list \"" + record.answer.bypass + "\"\n";
    int number = 0;
    for (const ProbeRequest& request : report.requests)
    {
        out += std::to_string(++number) + ". GET " + request.url + "\n";
        if (request.referer)
            out += "   Referer: " + *request.referer + "\n";
        if (request.proxy)
        {
            // The variable's name is shown if one applies to this URL; a proxy without one can
            // only have come from the system.
            std::optional<std::string> variable = proxyVariable(request.url, proxies);
            out += "   through the proxy " + proxyName(*request.proxy) +
                   (request.proxy->username.empty() ? std::string(" (no credentials)")
                                                    : " (as user \"" + request.proxy->username + "\")") +
                   ", from " + (variable ? *variable : std::string("the system's proxy settings")) + "\n";
        }
        else
            out += "   directly (" + directReason(request, proxies) + ")\n";
        // A request has an answer or an error. If it has neither, only its address and route are
        // printed.
        if (request.response)
        {
            out += "   answer: " + statusText(request.response->status);
            if (request.response->location)
                out += ", Location: " + *request.response->location;
            out += " (" + ms(request.took) + ")\n";
        }
        else if (request.error)
            out += "   failed: " + failureCause(request, proxies) + " [" + request.error->message + "] (" +
                   ms(request.took) + ")\n";
    }
    out += "Time taken: " + ms(report.elapsed) + " (limit " + ms(kProbeTimeLimit) + ")\n";
    out += explanation(report, proxies) + "\n";
    // Absent when no update check was made, which run skips unless the player is available.
    if (update)
    {
        out += "Update manifest: " + update->manifestUrl + "\n";
        // Without a readable manifest there is neither version nor installer to describe, and the
        // last line alone gives the problem.
        if (update->manifest)
        {
            out += "Update version: " + updateVersionText(*update->manifest) + "\n";
            out += "Update installer: " + update->installerUrl + ", " +
                   std::to_string(update->manifest->size) + " bytes, SHA-256 " + update->manifest->sha256 +
                   "\n";
            out += "Update signer: " + signerText(*update) + "\n";
        }
        out += "Update: " +
               (update->problem ? "no: " + *update->problem
                                : std::string("the manifest and the installer agree")) +
               "\n";
    }
    return out;
}

std::string json(const ProbeReport& probed, std::string_view playerUrl, const ProxySources& sources,
                 const System& system, const std::optional<UpdateReport>& update)
{
    // The same preparation as in text, so both outputs hide the same things. Masking happens on
    // the fields before the object is built, since replacing characters in finished JSON could
    // damage its escapes and numbers.
    const Secrets secrets = secretsOf(probed, sources);
    const ProbeReport report = cleaned(probed, secrets);
    const ProxySources proxies = cleaned(sources, secrets);
    nlohmann::json requests = nlohmann::json::array();
    for (const ProbeRequest& request : report.requests)
    {
        // Asked only for requests that used a proxy. Below, a missing variable then means
        // "system", while a direct request gets null.
        std::optional<std::string> variable =
            request.proxy ? proxyVariable(request.url, proxies) : std::nullopt;
        // Every key is present in each entry, with null for what does not apply, so a reader need
        // not test for missing keys.
        nlohmann::json entry{
            {"url", request.url},
            {"referer", jsonOrNull(request.referer)},
            {"proxy", request.proxy ? nlohmann::json(proxyName(*request.proxy)) : nlohmann::json(nullptr)},
            {"proxyUser", request.proxy && !request.proxy->username.empty()
                              ? nlohmann::json(request.proxy->username)
                              : nlohmann::json(nullptr)},
            {"proxySource",
             request.proxy ? nlohmann::json(variable.value_or("system")) : nlohmann::json(nullptr)},
            {"ms", request.took.count()},
            {"status", request.response ? nlohmann::json(request.response->status) : nlohmann::json(nullptr)},
            {"location", request.response ? jsonOrNull(request.response->location) : nlohmann::json(nullptr)},
            {"error", request.error ? nlohmann::json(request.error->message) : nlohmann::json(nullptr)},
            {"failure",
             request.error ? nlohmann::json(failureName(request.failure)) : nlohmann::json(nullptr)},
        };
        requests.push_back(std::move(entry));
    }
    // Each return gives an nlohmann::json explicitly, because a lambda without a declared return
    // type must return the same type everywhere.
    auto setting = [](const std::string& value) {
        if (value.empty())
            return nlohmann::json(nullptr);
        std::optional<std::string> shown = shownProxySetting(value);
        return shown ? nlohmann::json(*shown) : nlohmann::json("(unreadable)");
    };
    nlohmann::json systemAnswers = nlohmann::json::array();
    for (const SystemProxyRecord& answer : proxies.systemAnswers)
        systemAnswers.push_back(
            {{"url", answer.url}, {"proxies", answer.answer.proxies}, {"bypass", answer.answer.bypass}});
    const ProxyEnvironment& environment = proxies.environment;
    nlohmann::json object{
        {"url", secrets.masked(std::string(playerUrl))},
        {"available", report.available},
        {"shows", report.available ? "player" : "guidance page"},
        {"end", endName(report.end)},
        {"explanation", explanation(report, proxies)},
        {"elapsedMs", report.elapsed.count()},
        {"limitMs", kProbeTimeLimit.count()},
        {"transport", std::string(system.transportName)},
        {"trustedRoots", std::string(system.trustedRoots)},
        {"proxySettings",
         {{"https", setting(environment.httpsProxy)},
          {"http", setting(environment.httpProxy)},
          {"noProxy",
           environment.noProxy.empty() ? nlohmann::json(nullptr) : nlohmann::json(environment.noProxy)}}},
        {"systemProxy", std::move(systemAnswers)},
        {"requests", std::move(requests)},
    };
    // The "update" key is left out entirely when no check was made. Once it is there, all its
    // fields are, with null for those that need a manifest.
    if (update)
    {
        const std::optional<UpdateManifest>& manifest = update->manifest;
        object["update"] = {
            {"manifest", update->manifestUrl},
            {"version", manifest ? nlohmann::json(manifest->versionText) : nlohmann::json(nullptr)},
            {"newer", manifest
                          ? nlohmann::json(updateVersionText(*manifest).find("(newer") != std::string::npos)
                          : nlohmann::json(nullptr)},
            {"installer", manifest ? nlohmann::json(update->installerUrl) : nlohmann::json(nullptr)},
            {"size", manifest ? nlohmann::json(manifest->size) : nlohmann::json(nullptr)},
            {"sha256", manifest ? nlohmann::json(manifest->sha256) : nlohmann::json(nullptr)},
            {"signer", signerName(*update)},
            {"agrees", !update->problem.has_value()},
            {"problem", update->problem ? nlohmann::json(*update->problem) : nlohmann::json(nullptr)},
        };
    }
    // Texts from servers may be any bytes: replace what is not UTF-8 rather than fail.
    return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Takes the arguments without the program's name and touches neither the console nor the process:
// text and exit status go back in the Outcome, and everything from outside comes in through
// system. That lets tests run it whole.
Outcome run(const std::vector<std::string>& arguments, std::string_view configuredHost, System& system)
{
    bool asJson = false;
    std::optional<std::string> url;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        // Arguments are read from left to right, so help wins only over what follows it. The text
        // goes to the regular output, whereas the complaints below fill the third member.
        if (argument == "--help" || argument == "-h")
            return {Exit::Usage, std::string(kUsage), {}};
        if (argument == "--json")
            asJson = true;
        else if (argument == "--url" && i + 1 < arguments.size() && !url)
        {
            // The increment consumes the option's value, which the condition above has shown to
            // exist. An option without a value, or one given after an address, ends in the branch
            // for unexpected arguments.
            std::optional<Url> parsed = parseUrl(arguments[++i]);
            if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") ||
                hostName(*parsed).empty())
                return {Exit::Usage, {}, "zkm-check: --url takes an http or https URL with a host\n"};
            // The index already points to the value here. It is kept as typed and not put together
            // again from the parsed parts.
            url = arguments[i];
        }
        else if (!argument.starts_with("-") && !url)
        {
            // Either this yields a URL or one of the two returns below is taken, so the loop never
            // goes on with a refused host.
            url = playerUrlFor(argument);
            if (!url && isPlainHostName(argument))
            {
                // Separates two cases for the message. "10.1" is a valid short form, and its
                // four-part spelling is suggested; "1.2.3.4.5" ends in a number too but has too
                // many parts to be an address.
                std::optional<Ipv4Bytes> address = parseUrlStandardIpv4(argument);
                return {Exit::Usage,
                        {},
                        "zkm-check: \"" + argument +
                            "\" ends in a number, so the browser engine reads it as " +
                            (address ? "the IPv4 address " + dottedDecimal(*address) + ": give that form\n"
                                     : std::string("an IPv4 address, and it is none\n"))};
            }
            if (!url)
                return {Exit::Usage,
                        {},
                        "zkm-check: \"" + argument +
                            "\" is not a host name: lower-case a-z, 0-9, \"-\" and \".\" only, no scheme, "
                            "port or "
                            "path\n" +
                            std::string(kUsage)};
        }
        else
            return {Exit::Usage,
                    {},
                    "zkm-check: unexpected argument \"" + argument + "\"\n" + std::string(kUsage)};
    }
    // Without an address the built-in host is used. If playerUrlFor does not accept it, the bare
    // host is probed over https, and the user is not told of a bad argument that was never given.
    if (!url)
        url = playerUrlFor(configuredHost).value_or("https://" + std::string(configuredHost));

    ProxySources proxies;
    proxies.environment = readProxyEnvironment(system.environment);
    // The name the operator set, for the explanations (the upper-case one wins, as the probe reads them).
    auto variableName = [&](const char* upper, const char* lower) {
        // A variable that is set but empty counts as unset. If neither spelling is set, the
        // lower-case name is returned, which does no harm: the names are used only together with a
        // non-empty setting.
        std::optional<std::string> value = system.environment(upper);
        return std::string(value && !value->empty() ? upper : lower);
    };
    proxies.httpsVariable = variableName("HTTPS_PROXY", "https_proxy");
    proxies.httpVariable = variableName("HTTP_PROXY", "http_proxy");
    // Every answer of the system is kept to be shown. Shared and locked: the lookup may outlive the
    // probe on a thread of its own.
    struct Answers
    {
        std::mutex lock;
        std::vector<SystemProxyRecord> records;
    };
    // Owned jointly by this function and the wrapper below. A lookup that finishes after run has
    // returned still writes into a living object, which a local variable captured by reference
    // could not offer.
    auto answers = std::make_shared<Answers>();
    if (system.systemProxy)
        proxies.environment.system = [lookup = system.systemProxy, answers](std::string_view asked,
                                                                            std::chrono::milliseconds limit) {
            // The lookup runs before the lock is taken. Holding the lock during a slow lookup
            // would make the copy further down wait for it, long past the probe's own limit.
            SystemProxyResult answer = lookup(asked, limit);
            std::lock_guard<std::mutex> hold(answers->lock);
            // Only successful answers are kept, so a failed lookup leaves no record. The address
            // is copied into a string because the view need not outlive the call.
            if (answer)
                answers->records.push_back({std::string(asked), *answer});
            return answer;
        };
    SteadyClock clock;
    ProbeReport report = probePlayerReport(*url, system.transport, proxies.environment, clock);
    {
        // Copies what has arrived so far, under the lock because a late lookup may be adding a
        // record at this moment. Answers that come afterwards, including those for the update
        // downloads, do not appear in the output.
        std::lock_guard<std::mutex> hold(answers->lock);
        proxies.systemAnswers = answers->records;
    }
    // The program asks for updates only while it shows the player: so does the check.
    std::optional<UpdateReport> update;
    if (report.available)
        update = checkUpdate(*url, proxies.environment, system);
    // The exit status reflects the probe alone. A problem with the update is reported in the
    // output but leaves it at the value for the player.
    Outcome outcome{report.available ? Exit::Player : Exit::Guidance, {}, {}};
    outcome.out =
        asJson ? json(report, *url, proxies, system, update) : text(report, *url, proxies, system, update);
    return outcome;
}

} // namespace zkm::check
