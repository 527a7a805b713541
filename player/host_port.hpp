// The host and port of a URL's authority, as platform/url keeps them together ("host:port").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zkm
{

struct HostPort
{
    std::string host;                  // an IPv6 address keeps its brackets
    std::optional<std::uint16_t> port; // none: the scheme's default
};

// Nullopt when a port is written that is not a number from 1 to 65535. "host:" has no port.
std::optional<HostPort> splitHostPort(std::string_view authority);

} // namespace zkm
