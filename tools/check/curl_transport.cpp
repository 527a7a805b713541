// One GET over libcurl with the settings of the program's WinHTTP exchange: no redirect followed, no
// cookie, no proxy but the one the probe chose (libcurl's own reading of the proxy variables is turned
// off), TLS 1.2 or 1.3, ALPN "h2" then "http/1.1", and only the status line and headers read: the
// transfer stops at the end of the headers of the final answer, unless the request asks for its body.
#include "tools/check/curl_transport.hpp"

#include <algorithm>
#include <climits>
#include <curl/curl.h>
#include <memory>
#include <optional>

#include "platform/ascii.hpp"
#include "platform/build_info.hpp"

namespace zkm::http
{
namespace
{

constexpr long kHandshakeLimitMilliseconds = 10000;
constexpr char kUserAgent[] = ZKM_USER_AGENT_PRODUCT " libcurl";

struct CurlDeleter
{
    void operator()(CURL* handle) const noexcept
    {
        curl_easy_cleanup(handle);
    }
};
struct ListDeleter
{
    void operator()(curl_slist* list) const noexcept
    {
        curl_slist_free_all(list);
    }
};

struct Answer
{
    HttpResponseHead head;
    bool complete = false; // the headers of a final answer have all arrived
    // A 200 answer's body is read when the request asks for it, at most the limit.
    std::optional<std::uint64_t> bodyLimit;
    bool readingBody = false;
    bool bodyTooLong = false;
};

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Called once per header line, status lines and the blank line that ends a header block included.
// Returning a count other than the line's length stops the transfer: that happens at the end of the
// final answer's headers, so the body is never read.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    Answer& answer = *static_cast<Answer*>(user);
    std::string_view line(data, size * count);
    if (startsWithIgnoringAsciiCase(line, "http/"))
    {
        answer.head = HttpResponseHead{};
        std::size_t space = line.find(' ');
        if (space != std::string_view::npos && line.size() >= space + 4)
        {
            int status = 0;
            for (char c : line.substr(space + 1, 3))
                status = c >= '0' && c <= '9' ? status * 10 + (c - '0') : -1000;
            answer.head.status = std::max(status, 0);
        }
    }
    else if (startsWithIgnoringAsciiCase(line, "location:"))
        answer.head.location = std::string(trimmed(line.substr(9)));
    else if (trimmed(line).empty() && answer.head.status >= 200)
    {
        if (answer.bodyLimit && answer.head.status == 200)
        {
            answer.readingBody = true;
            return line.size();
        }
        answer.complete = true;
        return 0;
    }
    return line.size();
}

// Reached only for a body that was asked for (any other transfer stops at the end of the headers);
// stops a reply without headers, and a body beyond its limit.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user)
{
    Answer& answer = *static_cast<Answer*>(user);
    if (!answer.readingBody)
        return 0;
    std::size_t length = size * count;
    if (answer.head.body.size() + length > *answer.bodyLimit)
    {
        answer.bodyTooLong = true;
        return 0;
    }
    answer.head.body.append(data, length);
    return length;
}

// libcurl's global set-up, once per process, before any other thread could use it.
void initialiseOnce()
{
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

ExchangeFailure kindOf(CURLcode code, long connectCode, bool throughProxy)
{
    if (connectCode >= 300)
        return ExchangeFailure::ProxyRefused;
    switch (code)
    {
    case CURLE_OPERATION_TIMEDOUT:
        return ExchangeFailure::TimeLimit;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ExchangeFailure::ProxyUnreachable;
    case CURLE_COULDNT_RESOLVE_HOST:
        return ExchangeFailure::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return throughProxy ? ExchangeFailure::ProxyUnreachable : ExchangeFailure::ConnectionFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return ExchangeFailure::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
        return ExchangeFailure::SecureConnection;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return ExchangeFailure::ConnectionDropped;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return ExchangeFailure::NotHttp;
    case CURLE_PROXY:
        return ExchangeFailure::ProxyRefused;
    default:
        return ExchangeFailure::Other;
    }
}

} // namespace

CurlTransport::CurlTransport(std::string caBundle) : m_caBundle(std::move(caBundle))
{
    initialiseOnce();
}

Result<HttpResponseHead> CurlTransport::exchange(const HttpRequestHead& request,
                                                 std::chrono::milliseconds timeLimit)
{
    m_lastFailure = ExchangeFailure::Other;
    if (timeLimit.count() <= 0)
    {
        m_lastFailure = ExchangeFailure::TimeLimit;
        return fail("the time limit has passed");
    }
    const long limit =
        static_cast<long>(std::min<std::chrono::milliseconds::rep>(timeLimit.count(), LONG_MAX));
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return fail("curl_easy_init failed");
    CURL* h = curl.get();

    // The URL is rebuilt from the parts the probe chose: it never carries user information, so no
    // credentials reach the server.
    std::string url = std::string(request.secure ? "https://" : "http://") + request.host + ":" +
                      std::to_string(request.port) + request.target;
    char errorText[CURL_ERROR_SIZE] = {};
    Answer answer;
    answer.bodyLimit = request.bodyLimit;
    // "Accept:" with no value removes the header libcurl would add.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept:"));

    bool ok =
        curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
        // A body that is read is wanted as the server keeps it.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, request.bodyLimit ? nullptr : "gzip") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                             static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT)) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit) == CURLE_OK &&
        // Connection and handshake together; the probe allows the handshake alone 10 s.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(limit, kHandshakeLimitMilliseconds)) ==
            CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
        // The proxy is the probe's choice alone: an empty one and an empty bypass list keep
        // libcurl from reading the proxy variables itself.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK;
    if (ok && !m_caBundle.empty())
        ok = curl_easy_setopt(h, CURLOPT_CAINFO, m_caBundle.c_str()) == CURLE_OK;
    if (ok && request.referer)
        ok = curl_easy_setopt(h, CURLOPT_REFERER, request.referer->c_str()) == CURLE_OK;
    std::string proxyUrl;
    if (ok && request.proxy)
    {
        proxyUrl = "http://" + request.proxy->host + ":" + std::to_string(request.proxy->port);
        ok = curl_easy_setopt(h, CURLOPT_PROXY, proxyUrl.c_str()) == CURLE_OK;
        // The proxy's credentials go to the proxy alone: in the CONNECT request of a tunnel, or with
        // a plain http request, which the proxy does not pass on.
        if (ok && !request.proxy->username.empty())
            ok = curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_BASIC) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy->username.c_str()) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy->password.c_str()) == CURLE_OK;
    }
    else if (ok)
        ok = curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
    if (!ok)
        return fail("libcurl refused a setting");

    CURLcode code = curl_easy_perform(h);
    if (answer.complete || (answer.readingBody && code == CURLE_OK))
        return std::move(answer.head);
    if (answer.bodyTooLong)
        return fail("the answer is longer than " + std::to_string(*answer.bodyLimit) + " bytes");
    long connectCode = 0;
    (void)curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    m_lastFailure = kindOf(code, connectCode, request.proxy.has_value());
    std::string text = errorText[0] ? errorText : curl_easy_strerror(code);
    if (connectCode >= 300)
        text += " (the proxy answered " + std::to_string(connectCode) + ")";
    return fail(text + " (curl error " + std::to_string(static_cast<int>(code)) + ")");
}

ExchangeFailure CurlTransport::failureKind(const HttpRequestHead&, const Error&) const
{
    return m_lastFailure;
}

} // namespace zkm::http
