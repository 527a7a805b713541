// The update's two downloads (the manifest, then the installer) over the probe's route and rules:
// the proxy variables or the system's settings, its redirects, one time limit from the first request
// to the last byte, and a cap on the body.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/http_exchange.hpp"
#include "platform/result.hpp"
#include "player/proxy.hpp"

namespace zkm
{

inline constexpr std::chrono::seconds kManifestTimeLimit{20};
inline constexpr std::chrono::minutes kInstallerTimeLimit{5};

// The body of a final 200 answer for `url`, at most `bodyLimit` bytes, or why there is none (in a
// few words, for a diagnostic line).
Result<std::string> downloadUpdateFile(std::string_view url, HttpTransport& transport,
                                       const ProxyEnvironment& proxies, Clock& clock,
                                       std::chrono::milliseconds timeLimit, std::uint64_t bodyLimit);

} // namespace zkm
