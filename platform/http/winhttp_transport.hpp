// The probe's HTTP exchange over WinHTTP.
#pragma once

#include "platform/http_exchange.hpp"

namespace zkm::http
{

class WinHttpTransport final : public HttpTransport
{
  public:
    Result<HttpResponseHead> exchange(const HttpRequestHead& request,
                                      std::chrono::milliseconds timeLimit) override;
    // No data member carries a failure over from exchange(), so the caller hands back the same
    // request with the error it got.
    ExchangeFailure failureKind(const HttpRequestHead& request, const Error& error) const override;
};

} // namespace zkm::http
