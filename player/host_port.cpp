// Splitting "host:port", where the host may be a bracketed IPv6 address full of colons.
#include "player/host_port.hpp"

namespace zkm
{

// Cuts at the last colon and reads the port digit by digit; the host is passed on unchecked, even
// when empty.
std::optional<HostPort> splitHostPort(std::string_view authority)
{
    HostPort result;
    std::size_t colon = authority.rfind(':');
    // A "]" after the last colon means that colon belongs to the address: "[::1]" is all host,
    // "[::1]:80" has port 80.
    if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos)
    {
        result.host = std::string(authority);
        return result;
    }
    result.host = std::string(authority.substr(0, colon));
    std::string_view digits = authority.substr(colon + 1);
    if (digits.empty())
        return result;
    // Keeps the value at 99999 or less, so it cannot wrap before the range check; "000080" fails
    // too.
    if (digits.size() > 5)
        return std::nullopt;
    unsigned port = 0;
    for (char c : digits)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port == 0 || port > 65535)
        return std::nullopt;
    result.port = static_cast<std::uint16_t>(port);
    return result;
}

} // namespace zkm
