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
};

struct HttpResponseHead
{
    int status = 0;
    std::optional<std::string> location; // the Location header's value, UTF-8
};

class HttpTransport
{
  public:
    virtual ~HttpTransport() = default;
    // Sends one GET (no redirect followed, no cookie kept or sent) and waits for the status line and
    // headers of the answer, at most `timeLimit`. The body is never read.
    virtual Result<HttpResponseHead> exchange(const HttpRequestHead& request,
                                              std::chrono::milliseconds timeLimit) = 0;
};

} // namespace zkm
