// The check's verdict and its explanation. The probe itself is the program's (player/probe.cpp): this
// file only reads its record of the exchange and puts it into words, as text or as one JSON object.
#include "tools/check/check.hpp"

#include <nlohmann/json.hpp>

#include "platform/url.hpp"

namespace zkm::check
{
namespace
{

constexpr std::string_view kPathPrefix = "/ZORVEK/KALMIRO/WEB/MUSIC/";
constexpr std::string_view kUsage =
    "usage: zkm-check [--json] [HOST | --url URL]\n"
    "  Runs the program's availability probe against https://HOST/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows\n"
    "  (without HOST: the player host the program was built for) and explains what the program would\n"
    "  show. Proxies come from HTTPS_PROXY, HTTP_PROXY and NO_PROXY, as for the program.\n"
    "  --url URL  probe this http or https URL instead of the player URL\n"
    "  --json     print the result as one JSON object\n"
    "Exit status: 0 the program would show the player, 1 the guidance page, 2 bad usage.\n";

std::string ms(std::chrono::milliseconds value)
{
    return std::to_string(value.count()) + " ms";
}

std::string proxyName(const ProxyServer& proxy)
{
    return "http://" + proxy.host + ":" + std::to_string(proxy.port);
}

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
    default:
        return "";
    }
}

std::string statusText(int status)
{
    std::string phrase = reasonPhrase(status);
    return std::to_string(status) + (phrase.empty() ? "" : " " + phrase);
}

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
    if (!parsed)
        return url;
    std::string host = parsed->host;
    if (host.find(':') == std::string::npos || host.back() == ']')
        host += parsed->scheme == "https" ? ":443" : ":80";
    return host;
}

std::string failureCause(const ProbeRequest& request)
{
    const std::string server = serverOf(request.url);
    const std::string proxy = request.proxy ? proxyName(*request.proxy) : "";
    switch (request.failure)
    {
    case ExchangeFailure::TimeLimit:
        return "no answer came from " + server +
               " in time: the exchange is allowed 12 seconds in all, each TLS handshake 10";
    case ExchangeFailure::NameNotResolved:
        return "the name " + server.substr(0, server.rfind(':')) +
               " does not resolve (no DNS entry reachable from here)";
    case ExchangeFailure::ConnectionFailed:
        return "the connection to " + server + " was refused or could not be made";
    case ExchangeFailure::ConnectionDropped:
        return server + " closed the connection before a complete answer";
    case ExchangeFailure::ProxyUnreachable:
        return "the proxy " + proxy + " could not be reached";
    case ExchangeFailure::ProxyRefused:
        return "the proxy " + proxy + " refused to open a tunnel to " + server;
    case ExchangeFailure::Certificate:
        return "the certificate of " + server +
               " was refused: it is not signed by a trusted root, or it is not for this host name";
    case ExchangeFailure::SecureConnection:
        // Some transports (WinHTTP under Wine) report a tunnel the proxy refused this way too.
        if (request.proxy)
            return "the secure connection (TLS) to " + server + " through the proxy " + proxy +
                   " failed: the proxy may have refused the tunnel (does it want credentials?), or the "
                   "server's certificate is not trusted or is for another host name, or the server offers "
                   "neither TLS 1.2 nor TLS 1.3";
        return "the secure connection (TLS) to " + server +
               " failed: its certificate is not trusted or is for another host name, or the server offers "
               "neither TLS 1.2 nor TLS 1.3";
    case ExchangeFailure::NotHttp:
        return server + " did not answer in HTTP";
    case ExchangeFailure::Other:
        break;
    }
    return "the request to " + server + " failed";
}

std::string statusCause(const ProbeRequest& last)
{
    const HttpResponseHead& head = *last.response;
    const std::string status = statusText(head.status);
    if (head.status == 407 && last.proxy)
        return "the proxy " + proxyName(*last.proxy) + " answered " + status +
               ": it wants credentials, or refused the ones in the proxy setting";
    if (head.status >= 301 && head.status <= 308 && head.status != 304 && head.status != 305 &&
        head.status != 306)
        return "the final answer was a redirect (" + status + ") without a Location header";
    std::string cause = "the final answer from " + last.url + " was " + status + ", and only 200 counts";
    if (head.status == 404)
        cause += " (the player's files are not there: the pack's MUSIC folder belongs in "
                 "/var/www/html/ZORVEK/KALMIRO/WEB/ of a server whose document root is /var/www/html)";
    else if (head.status >= 300 && head.status < 400)
        cause += " (the program follows only 301, 302, 303, 307 and 308 with a Location)";
    return cause;
}

std::string directReason(const ProbeRequest& request, const ProxyEnvironment& proxies)
{
    std::optional<Url> url = parseUrl(request.url);
    bool secure = url && url->scheme == "https";
    const std::string& setting = secure ? proxies.httpsProxy : proxies.httpProxy;
    if (setting.empty())
    {
        std::string reason = secure ? "no HTTPS_PROXY or https_proxy set" : "no HTTP_PROXY or http_proxy set";
        return proxies.system ? reason + ", and the system's proxy settings name none for it" : reason;
    }
    return "a local host or listed in NO_PROXY";
}

nlohmann::json jsonOrNull(const std::optional<std::string>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Every printed text passes here: a proxy password never appears, whatever the server or the system
// put into a message.
std::string withoutSecrets(std::string text, const ProbeReport& report)
{
    for (const ProbeRequest& request : report.requests)
    {
        if (!request.proxy || request.proxy->password.empty())
            continue;
        const std::string& secret = request.proxy->password;
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

} // namespace

std::optional<std::string> playerUrlFor(std::string_view host)
{
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' ||
        host.find("..") != std::string_view::npos)
        return std::nullopt;
    std::size_t labelStart = 0;
    for (std::size_t i = 0; i <= host.size(); ++i)
    {
        if (i == host.size() || host[i] == '.')
        {
            if (host[labelStart] == '-' || host[i - 1] == '-')
                return std::nullopt;
            labelStart = i + 1;
            continue;
        }
        char c = host[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return std::nullopt;
    }
    return "https://" + std::string(host) + std::string(kPathPrefix) + "?client=windows";
}

std::optional<std::string> shownProxySetting(std::string_view value)
{
    std::string text =
        value.find("://") == std::string_view::npos ? "http://" + std::string(value) : std::string(value);
    std::optional<Url> url = parseUrl(text);
    if (!url || !url->hasAuthority)
        return std::nullopt;
    // The user information as written ends at the first "@" after "://".
    std::size_t authority = text.find("://") + 3;
    std::size_t at = text.find('@', authority);
    std::size_t end = text.find_first_of("/?#", authority);
    if (at == std::string::npos || (end != std::string::npos && at > end))
        return std::string(value);
    std::size_t colon = text.find(':', authority);
    if (colon == std::string::npos || colon > at)
        return text;
    return text.substr(0, colon + 1) + "***" + text.substr(at);
}

std::string explanation(const ProbeReport& report)
{
    const ProbeRequest* last = report.requests.empty() ? nullptr : &report.requests.back();
    switch (report.end)
    {
    case ProbeEnd::Available:
        return "The program would show the player: the final answer, from " + last->url + ", was 200 OK.";
    case ProbeEnd::FinalStatus:
        return "The program would show the installation guidance page: " + statusCause(*last) + ".";
    case ProbeEnd::ExchangeFailed:
        return "The program would show the installation guidance page: " + failureCause(*last) + ".";
    case ProbeEnd::TimeLimit:
        return "The program would show the installation guidance page: the 12-second limit ran out during "
               "the redirects.";
    case ProbeEnd::ProxyLookupTimeLimit:
        return "The program would show the installation guidance page: the 12-second limit ran out while the "
               "system's proxy settings were asked for the route (automatic configuration: a configuration "
               "script, or its detection on the network).";
    case ProbeEnd::TooManyRedirects:
        return "The program would show the installation guidance page: a redirect answered the 10th request, "
               "and the program makes at most 10 requests (a redirect loop?).";
    case ProbeEnd::UnreadableLocation:
        return "The program would show the installation guidance page: the redirect's Location \"" +
               report.refused + "\" cannot be read as a URL.";
    case ProbeEnd::UnsupportedLocation:
        return "The program would show the installation guidance page: " +
               std::string(last ? "a redirect led to \"" : "the address \"") + report.refused +
               "\", which is not an http or https URL with a host; the program follows no other kind of "
               "address.";
    case ProbeEnd::ProxySetting: {
        bool secure = report.refused.starts_with("https:");
        return "The program would show the installation guidance page: the proxy setting " +
               std::string(secure ? "HTTPS_PROXY (or https_proxy)" : "HTTP_PROXY (or http_proxy)") +
               " cannot be read as an http proxy URL (an https:// or socks proxy cannot be used either).";
    }
    }
    return {};
}

std::string text(const ProbeReport& report, std::string_view url, const ProxyEnvironment& proxies,
                 const System& system)
{
    std::string out = "Player URL: " + std::string(url) + "\n";
    out += "Transport: " + std::string(system.transportName) + "; certificates checked against " +
           std::string(system.trustedRoots) + "\n";
    auto setting = [&](const char* name, const std::string& value) {
        if (value.empty())
            return;
        std::optional<std::string> shown = shownProxySetting(value);
        out += std::string("Proxy setting ") + name + ": " + shown.value_or("(set, but it cannot be read)") +
               "\n";
    };
    setting("HTTPS_PROXY", proxies.httpsProxy);
    setting("HTTP_PROXY", proxies.httpProxy);
    if (!proxies.noProxy.empty())
        out += "Reached without proxy (NO_PROXY): " + proxies.noProxy + "\n";
    int number = 0;
    for (const ProbeRequest& request : report.requests)
    {
        out += std::to_string(++number) + ". GET " + request.url + "\n";
        if (request.referer)
            out += "   Referer: " + *request.referer + "\n";
        if (request.proxy)
            out += "   through the proxy " + proxyName(*request.proxy) +
                   (request.proxy->username.empty() ? std::string(" (no credentials)")
                                                    : " (as user \"" + request.proxy->username + "\")") +
                   "\n";
        else
            out += "   directly (" + directReason(request, proxies) + ")\n";
        if (request.response)
        {
            out += "   answer: " + statusText(request.response->status);
            if (request.response->location)
                out += ", Location: " + *request.response->location;
            out += " (" + ms(request.took) + ")\n";
        }
        else if (request.error)
            out += "   failed: " + failureCause(request) + " [" + request.error->message + "] (" +
                   ms(request.took) + ")\n";
    }
    out += "Time taken: " + ms(report.elapsed) + " (limit " + ms(kProbeTimeLimit) + ")\n";
    out += explanation(report) + "\n";
    return withoutSecrets(std::move(out), report);
}

std::string json(const ProbeReport& report, std::string_view url, const ProxyEnvironment& proxies,
                 const System& system)
{
    nlohmann::json requests = nlohmann::json::array();
    for (const ProbeRequest& request : report.requests)
    {
        nlohmann::json entry{
            {"url", request.url},
            {"referer", jsonOrNull(request.referer)},
            {"proxy", request.proxy ? nlohmann::json(proxyName(*request.proxy)) : nlohmann::json(nullptr)},
            {"proxyUser", request.proxy && !request.proxy->username.empty()
                              ? nlohmann::json(request.proxy->username)
                              : nlohmann::json(nullptr)},
            {"ms", request.took.count()},
            {"status", request.response ? nlohmann::json(request.response->status) : nlohmann::json(nullptr)},
            {"location", request.response ? jsonOrNull(request.response->location) : nlohmann::json(nullptr)},
            {"error", request.error ? nlohmann::json(request.error->message) : nlohmann::json(nullptr)},
            {"failure",
             request.error ? nlohmann::json(failureName(request.failure)) : nlohmann::json(nullptr)},
        };
        requests.push_back(std::move(entry));
    }
    auto setting = [](const std::string& value) {
        if (value.empty())
            return nlohmann::json(nullptr);
        std::optional<std::string> shown = shownProxySetting(value);
        return shown ? nlohmann::json(*shown) : nlohmann::json("(unreadable)");
    };
    nlohmann::json object{
        {"url", std::string(url)},
        {"available", report.available},
        {"shows", report.available ? "player" : "guidance page"},
        {"end", endName(report.end)},
        {"explanation", explanation(report)},
        {"elapsedMs", report.elapsed.count()},
        {"limitMs", kProbeTimeLimit.count()},
        {"transport", std::string(system.transportName)},
        {"trustedRoots", std::string(system.trustedRoots)},
        {"proxySettings",
         {{"https", setting(proxies.httpsProxy)},
          {"http", setting(proxies.httpProxy)},
          {"noProxy", proxies.noProxy.empty() ? nlohmann::json(nullptr) : nlohmann::json(proxies.noProxy)}}},
        {"requests", std::move(requests)},
    };
    // Texts from servers may be any bytes: replace what is not UTF-8 rather than fail.
    return withoutSecrets(object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), report) +
           "\n";
}

Outcome run(const std::vector<std::string>& arguments, std::string_view configuredHost, System& system)
{
    bool asJson = false;
    std::optional<std::string> url;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
            return {Exit::Usage, std::string(kUsage), {}};
        if (argument == "--json")
            asJson = true;
        else if (argument == "--url" && i + 1 < arguments.size() && !url)
        {
            std::optional<Url> parsed = parseUrl(arguments[++i]);
            if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") ||
                hostName(*parsed).empty())
                return {Exit::Usage, {}, "zkm-check: --url takes an http or https URL with a host\n"};
            url = arguments[i];
        }
        else if (!argument.starts_with("-") && !url)
        {
            url = playerUrlFor(argument);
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
    if (!url)
        url = playerUrlFor(configuredHost).value_or("https://" + std::string(configuredHost));

    ProxyEnvironment proxies = readProxyEnvironment(system.environment);
    proxies.system = system.systemProxy;
    SteadyClock clock;
    ProbeReport report = probePlayerReport(*url, system.transport, proxies, clock);
    Outcome outcome{report.available ? Exit::Player : Exit::Guidance, {}, {}};
    outcome.out = asJson ? json(report, *url, proxies, system) : text(report, *url, proxies, system);
    return outcome;
}

} // namespace zkm::check
