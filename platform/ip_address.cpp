// One grammar for IP addresses, RFC 3986's: the URL parser checks IP literals with it and the proxy
// choice reads hosts, bypass addresses and ranges with it, so both read an address alike. The short,
// octal and hexadecimal IPv4 forms that some resolvers take are names here.
#include "platform/ip_address.hpp"

#include <cstddef>

#include "platform/ascii.hpp"

namespace zkm
{
namespace
{

// One to `maxDigits` digits of `base` (10 or 16, letters in either case).
std::optional<unsigned> parseNumber(std::string_view digits, unsigned base, std::size_t maxDigits)
{
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    unsigned value = 0;
    for (char c : digits)
    {
        int digit = asciiHexValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
    }
    return value;
}

} // namespace

std::optional<Ipv4Bytes> parseIpv4(std::string_view text)
{
    Ipv4Bytes bytes{};
    for (std::size_t part = 0; part < bytes.size(); ++part)
    {
        std::size_t dot = text.find('.');
        if ((part < 3) != (dot != std::string_view::npos))
            return std::nullopt;
        std::string_view digits = text.substr(0, dot);
        if (digits.size() > 1 && digits.front() == '0')
            return std::nullopt;
        std::optional<unsigned> value = parseNumber(digits, 10, 3);
        if (!value || *value > 255)
            return std::nullopt;
        bytes[part] = static_cast<std::uint8_t>(*value);
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return bytes;
}

std::string dottedDecimal(const Ipv4Bytes& bytes)
{
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

std::optional<Ipv6Bytes> parseIpv6(std::string_view text)
{
    std::array<std::uint16_t, 8> groups{};
    std::size_t count = 0;
    std::optional<std::size_t> gap; // where "::" stands, in groups written before it
    if (text.starts_with("::"))
    {
        gap = 0;
        text.remove_prefix(2);
    }
    while (!text.empty())
    {
        std::size_t colon = text.find(':');
        std::string_view piece = text.substr(0, colon);
        if (piece.find('.') != std::string_view::npos)
        {
            // The last 32 bits as an IPv4 address: nothing may follow it.
            if (colon != std::string_view::npos || count > 6)
                return std::nullopt;
            std::optional<Ipv4Bytes> v4 = parseIpv4(piece);
            if (!v4)
                return std::nullopt;
            groups[count++] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
            groups[count++] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
            break;
        }
        std::optional<unsigned> value = parseNumber(piece, 16, 4);
        if (!value || count == groups.size())
            return std::nullopt;
        groups[count++] = static_cast<std::uint16_t>(*value);
        if (colon == std::string_view::npos)
            break;
        text.remove_prefix(colon + 1);
        if (text.starts_with(':'))
        {
            if (gap)
                return std::nullopt;
            gap = count;
            text.remove_prefix(1);
        }
        else if (text.empty())
        {
            return std::nullopt; // a single trailing ":"
        }
    }
    // Without "::" there are eight groups; with it, at most seven written, the rest zeros.
    if (gap ? count > 7 : count != 8)
        return std::nullopt;
    std::size_t before = gap.value_or(count);
    std::size_t after = count - before;
    Ipv6Bytes bytes{};
    for (std::size_t i = 0; i < count; ++i)
    {
        std::size_t at = i < before ? i : 8 - after + (i - before);
        bytes[2 * at] = static_cast<std::uint8_t>(groups[i] >> 8);
        bytes[2 * at + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
    }
    return bytes;
}

} // namespace zkm
