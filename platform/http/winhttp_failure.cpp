// What a failed WinHTTP exchange means, from the system error code its message ends with
// ("... failed: error N", or "... failed: <text> (error N)"). Codes as WinHTTP and Winsock give them on
// Windows and under Wine.
#include <windows.h>

#include <winhttp.h>

#include "platform/http/winhttp_transport.hpp"

namespace zkm::http
{
namespace
{

constexpr DWORD kWinsockTimedOut = 10060; // what Wine reports for a timeout

std::optional<DWORD> errorCode(std::string_view message)
{
    constexpr std::string_view kMarker = "error ";
    std::size_t at = message.rfind(kMarker);
    if (at == std::string_view::npos || at + kMarker.size() == message.size())
        return std::nullopt;
    std::string_view digits = message.substr(at + kMarker.size());
    if (digits.ends_with(')'))
        digits.remove_suffix(1);
    if (digits.empty())
        return std::nullopt;
    DWORD code = 0;
    for (char c : digits)
    {
        if (c < '0' || c > '9' || code > 100000000)
            return std::nullopt;
        code = code * 10 + static_cast<DWORD>(c - '0');
    }
    return code;
}

} // namespace

ExchangeFailure WinHttpTransport::failureKind(const HttpRequestHead& request, const Error& error) const
{
    if (error.message.starts_with("the time limit has passed"))
        return ExchangeFailure::TimeLimit;
    std::optional<DWORD> code = errorCode(error.message);
    if (!code)
        return ExchangeFailure::Other;
    const bool throughProxy = request.proxy.has_value();
    switch (*code)
    {
    case ERROR_WINHTTP_TIMEOUT:
    case kWinsockTimedOut:
        return ExchangeFailure::TimeLimit;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return throughProxy ? ExchangeFailure::ProxyUnreachable : ExchangeFailure::NameNotResolved;
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return throughProxy ? ExchangeFailure::ProxyUnreachable : ExchangeFailure::ConnectionFailed;
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return ExchangeFailure::ConnectionDropped;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return ExchangeFailure::NotHttp;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        return ExchangeFailure::Certificate;
    // Windows reports a certificate it refuses as a secure failure, Wine as a secure channel error;
    // both also stand for a handshake that found no common TLS version.
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return ExchangeFailure::SecureConnection;
    default:
        return ExchangeFailure::Other;
    }
}

} // namespace zkm::http
