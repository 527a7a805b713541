// The current user's proxy configuration, as the browser engine reads it, for one URL.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/system_proxy.hpp"

namespace zkm::http
{

// Automatic configuration first (detection, or the configured script, asked for this URL), then the
// manual proxy and its bypass list; nothing configured, or nothing that answers: direct (empty).
// TimeLimit when the answer does not come within `timeLimit` (the lookup runs on another thread and is
// abandoned then); NotRun when no thread (or no memory) could be had for the lookup.
SystemProxyResult systemProxyFor(std::string_view url, std::chrono::milliseconds timeLimit);

} // namespace zkm::http
