// The probe's HTTP exchange over libcurl, for the deployment check's Linux build.
#pragma once

#include <string>

#include "platform/http_exchange.hpp"

namespace zkm::http
{

class CurlTransport final : public HttpTransport
{
  public:
    // `caBundle`: a file of trusted roots to use instead of the system's; empty: the system's.
    explicit CurlTransport(std::string caBundle = {});

    Result<HttpResponseHead> exchange(const HttpRequestHead& request,
                                      std::chrono::milliseconds timeLimit) override;
    // The kind of the last failed exchange's failure.
    ExchangeFailure failureKind(const HttpRequestHead& request, const Error& error) const override;

  private:
    std::string m_caBundle;
    ExchangeFailure m_lastFailure = ExchangeFailure::Other; // of the last exchange that failed
};

} // namespace zkm::http
