// The current user's proxy configuration, as the browser engine reads it, for one URL.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/system_proxy.hpp"

namespace zkm::http
{

// Automatic configuration first (detection, or the configured script, asked for this URL), then the
// manual proxy and its bypass list; nothing configured, or nothing that answers: direct (empty).
// Nullopt when the answer does not come within `timeLimit` (the lookup runs on another thread and is
// abandoned then), or when no lookup can run at all.
std::optional<SystemProxyAnswer> systemProxyFor(std::string_view url, std::chrono::milliseconds timeLimit);

} // namespace zkm::http
