// The current user's proxy configuration, as the browser engine reads it, for one URL.
#pragma once

#include <string_view>

#include "platform/system_proxy.hpp"

namespace zkm::http
{

// Automatic configuration first (detection, or the configured script, asked for this URL), then the
// manual proxy and its bypass list; nothing configured, or nothing that answers: direct (empty).
SystemProxyAnswer systemProxyFor(std::string_view url);

} // namespace zkm::http
