// Whether the player answers: one GET of the player URL, its redirects followed by our own rules, within
// one overall time limit. Portable: the exchange itself goes through an HttpTransport.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/http_exchange.hpp"
#include "player/proxy.hpp"

namespace zkm
{

inline constexpr std::chrono::milliseconds kProbeTimeLimit{12000};
inline constexpr int kProbeMaxRequests = 10;

// True exactly when the exchange ends without error on a final status 200. Never fails otherwise:
// every error, refusal or other status is false. `timeLimit` counts from the first request.
bool probePlayer(std::string_view url, HttpTransport& transport, const ProxyEnvironment& proxies,
                 Clock& clock, std::chrono::milliseconds timeLimit = kProbeTimeLimit);

} // namespace zkm
