// One HTTP exchange as the probe sees it: a GET goes out, the status line and headers come back.
// The Windows transport lives in platform/http/; tests script their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace zkm
{

struct ProxyServer
{
    std::string host; // as in a URL: an IPv6 address keeps its brackets
    std::uint16_t port = 0;
    std::string username; // decoded; empty: no credentials
    std::string password;

    bool operator==(const ProxyServer&) const = default;
};

struct HttpRequestHead
{
    bool secure = true; // https, else http
    std::string host;   // as in a URL: an IPv6 address keeps its brackets
    std::uint16_t port = 0;
    std::string target; // path and query, as sent on the request line
    std::optional<std::string> referer;
    std::optional<ProxyServer> proxy; // none: straight to the host
    // Set: the body of a 200 answer is read too, at most this many bytes (a longer one fails the
    // exchange, and so does one that is not complete within the time limit), and nothing asks the
    // server to compress it. Unset: no body is read.
    std::optional<std::uint64_t> bodyLimit;
};

// What went wrong in a failed exchange, as far as the transport can tell. It explains a failure; it
// never decides anything.
enum class ExchangeFailure
{
    Other,
    TimeLimit,         // the time limit ran out
    NameNotResolved,   // the server's name did not resolve
    ConnectionFailed,  // refused or unreachable
    ConnectionDropped, // closed or reset before a complete answer
    ProxyUnreachable,  // the proxy could not be reached (or its name resolved)
    ProxyRefused,      // the proxy answered the tunnel request with an error
    Certificate,       // the server's certificate is not trusted or not for this name
    SecureConnection,  // the TLS handshake failed: no common version or cipher, or a certificate problem
    NotHttp,           // the answer was not HTTP
};

struct HttpResponseHead
{
    int status = 0;
    std::optional<std::string> location; // the Location header's value, UTF-8
    std::string body;                    // a 200 answer's, when the request asked for it
};

class HttpTransport
{
  public:
    virtual ~HttpTransport() = default;
    // Sends one GET (no redirect followed, no cookie kept or sent) and waits for the status line and
    // headers of the answer, at most `timeLimit`. The body is read only as the request's bodyLimit says.
    virtual Result<HttpResponseHead> exchange(const HttpRequestHead& request,
                                              std::chrono::milliseconds timeLimit) = 0;
    // The kind of a failure that exchange() returned for `request`, for explanations only.
    virtual ExchangeFailure failureKind(const HttpRequestHead& request, const Error& error) const
    {
        (void)request;
        (void)error;
        return ExchangeFailure::Other;
    }
};

} // namespace zkm
