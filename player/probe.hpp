// Whether the player answers: one GET of the player URL, its redirects followed by our own rules, within
// one overall time limit. Portable: the exchange itself goes through an HttpTransport.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>

#include "platform/http_exchange.hpp"
#include "player/proxy.hpp"

namespace zkm
{

inline constexpr std::chrono::milliseconds kProbeTimeLimit{12000};
inline constexpr int kProbeMaxRequests = 10;

class Clock
{
  public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
};

class SteadyClock final : public Clock
{
  public:
    std::chrono::steady_clock::time_point now() override
    {
        return std::chrono::steady_clock::now();
    }
};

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
// every error, refusal or other status is false. `timeLimit` counts from the first request.
bool probePlayer(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                 Clock& clock, std::chrono::milliseconds timeLimit = kProbeTimeLimit);

} // namespace zkm
