// Whether the player answers: one GET of the player URL, its redirects followed by our own rules, within
// one overall time limit. Portable: the exchange itself goes through an HttpTransport.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/http_exchange.hpp"
#include "player/proxy.hpp"

namespace zkm
{

inline constexpr std::chrono::milliseconds kProbeTimeLimit{12000};
inline constexpr int kProbeMaxRequests = 10;

// Why the exchange ended where it did.
enum class ProbeEnd
{
    Available,           // a final 200
    FinalStatus,         // a final answer other than 200 (a redirect status without Location included)
    ExchangeFailed,      // the transport failed: see the last request's failure
    TimeLimit,           // the limit ran out between two requests
    TooManyRedirects,    // a redirect in answer to the last request allowed
    UnreadableLocation,  // a Location that cannot be read as a URL (or resolved against the request's)
    UnsupportedLocation, // a URL of another scheme than http and https (or a first URL not usable)
    ProxySetting,        // the proxy variable for the request cannot be read
};

// One request of the exchange, as sent and as answered.
struct ProbeRequest
{
    std::string url; // without user information or fragment
    std::optional<std::string> referer;
    std::optional<ProxyServer> proxy;
    std::chrono::milliseconds timeLeft{}; // the time limit handed to the transport
    std::chrono::milliseconds took{};
    std::optional<HttpResponseHead> response;
    std::optional<Error> error;
    ExchangeFailure failure = ExchangeFailure::Other; // when `error` is set
};

struct ProbeReport
{
    bool available = false;
    ProbeEnd end = ProbeEnd::UnsupportedLocation;
    std::vector<ProbeRequest> requests;
    std::string refused; // the URL or Location that could not be followed, or whose proxy setting failed
    std::chrono::milliseconds elapsed{};
};

// The whole exchange with the record of every request. `available` is true exactly when the exchange
// ends without error on a final status 200. `timeLimit` counts from the first request.
ProbeReport probePlayerReport(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                              Clock& clock, std::chrono::milliseconds timeLimit = kProbeTimeLimit);

// One probe's outcome, written once by the thread that runs the probe and read by the UI thread that
// waits for it.
class ProbeOutcome
{
  public:
    void deliver(bool available) noexcept
    {
        m_state.store(available ? kAvailable : kUnavailable, std::memory_order_release);
    }
    // nullopt while the probe runs.
    std::optional<bool> get() const noexcept
    {
        int state = m_state.load(std::memory_order_acquire);
        if (state == kPending)
            return std::nullopt;
        return state == kAvailable;
    }

  private:
    static constexpr int kPending = 0;
    static constexpr int kUnavailable = 1;
    static constexpr int kAvailable = 2;
    std::atomic<int> m_state{kPending};
};

// True exactly when the exchange ends without error on a final status 200. Never fails otherwise:
// every error, refusal or other status is false.
bool probePlayer(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                 Clock& clock, std::chrono::milliseconds timeLimit = kProbeTimeLimit);

} // namespace zkm
