// Whether the player answers: one GET of the player URL, its redirects followed by our own rules, within
// one overall time limit. Portable: the exchange itself goes through an HttpTransport.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    Available,            // a final 200
    FinalStatus,          // a final answer other than 200 (a redirect status without Location included)
    ExchangeFailed,       // the transport failed: see the last request's failure
    TimeLimit,            // the limit ran out before a request could be sent
    ProxyLookupTimeLimit, // the limit ran out while the system's proxy settings were asked
    ProxyLookupNotRun,    // the system's proxy settings could not be asked: no thread or memory for it
    TooManyRedirects,     // a redirect in answer to the last request allowed
    UnreadableLocation,   // a Location that cannot be read as a URL (or resolved against the request's)
    UnsupportedLocation,  // a URL of another scheme than http and https (or a first URL not usable)
    ProxySetting,         // the proxy variable for the request cannot be read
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
// ends without error on a final status 200. `timeLimit` counts from the start and covers the system's
// proxy lookups too, which are made once per scheme, host and port.
// With `bodyLimit`, the final 200 answer's body is read too (HttpRequestHead::bodyLimit), within the same
// time limit: the update's downloads take the probe's route and rules this way.
ProbeReport probePlayerReport(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                              Clock& clock, std::chrono::milliseconds timeLimit = kProbeTimeLimit,
                              std::optional<std::uint64_t> bodyLimit = std::nullopt);

// One probe's outcome, written once by the thread that runs the probe and read by the UI thread that
// waits for it. The waiting thread is woken by the delivery itself, never by looking again and again.
class ProbeOutcome
{
  public:
    // Ends the wake-up it was made for: once it is gone, the wake-up never runs.
    class Watch
    {
      public:
        explicit Watch(const ProbeOutcome* outcome) noexcept : m_outcome(outcome)
        {
        }
        Watch(Watch&& other) noexcept : m_outcome(std::exchange(other.m_outcome, nullptr))
        {
        }
        Watch& operator=(Watch&&) = delete;
        ~Watch()
        {
            if (m_outcome == nullptr)
                return;
            std::lock_guard lock(m_outcome->m_mutex);
            m_outcome->m_wake = nullptr;
        }

      private:
        const ProbeOutcome* m_outcome;
    };

    void deliver(bool available)
    {
        // The wake-up runs under the lock, so that a Watch that ends meanwhile waits for it and nothing
        // runs after it: what the wake-up touches may be gone then.
        std::lock_guard lock(m_mutex);
        if (m_state)
            return;
        m_state = available;
        if (m_wake)
            std::exchange(m_wake, nullptr)();
    }
    // nullopt while the probe runs.
    std::optional<bool> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    // `wake` runs once, on the delivering thread, when the outcome is delivered while the returned Watch
    // lives; not at all when it is delivered already (get() tells then). One wake-up at a time.
    [[nodiscard]] Watch whenDelivered(std::function<void()> wake) const
    {
        std::lock_guard lock(m_mutex);
        if (!m_state)
            m_wake = std::move(wake);
        return Watch(this);
    }

  private:
    mutable std::mutex m_mutex;
    std::optional<bool> m_state;
    mutable std::function<void()> m_wake;
};

// True exactly when the exchange ends without error on a final status 200. Never fails otherwise:
// every error, refusal or other status is false.
bool probePlayer(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                 Clock& clock, std::chrono::milliseconds timeLimit = kProbeTimeLimit);

} // namespace zkm
