// IP address texts as a URL writes them (RFC 3986: IPv4address, IPv6address): the one reading of an
// address for the URL parser and the proxy choice. Portable, and free of Result<> like platform/url,
// so the fuzz build takes it with any standard library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zkm
{

using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;

// Dotted decimal: four numbers from 0 to 255 without leading zeros.
std::optional<Ipv4Bytes> parseIpv4(std::string_view text);

// Eight groups of one to four hexadecimal digits (either letter case), one "::" standing for one or more
// zero groups, the last 32 bits optionally written as a dotted IPv4 address. No brackets, no zone.
std::optional<Ipv6Bytes> parseIpv6(std::string_view text);

} // namespace zkm
