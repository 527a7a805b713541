// IP address texts as a URL writes them (RFC 3986: IPv4address, IPv6address): the one reading of an
// address for the URL parser and the proxy choice; and the browser engine's reading of a host that ends
// in a number, which the build settings must not give. Portable, and free of Result<> like
// platform/url, so the fuzz build takes it with any standard library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.hpp"

namespace zkm
{

using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;

// Dotted decimal: four numbers from 0 to 255 without leading zeros.
std::optional<Ipv4Bytes> parseIpv4(std::string_view text);

// Eight groups of one to four hexadecimal digits (either letter case), one "::" standing for one or more
// zero groups, the last 32 bits optionally written as a dotted IPv4 address. No brackets, no zone.
std::optional<Ipv6Bytes> parseIpv6(std::string_view text);

// Whether the URL standard, which the browser engine follows, reads `host` as an IPv4 address: its last
// label is all digits, or "0x" and hexadecimal digits (a trailing dot aside).
constexpr bool endsInNumber(std::string_view host)
{
    if (host.ends_with('.'))
        host.remove_suffix(1);
    std::string_view last = host.substr(host.rfind('.') + 1);
    bool hexadecimal = last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
    if (hexadecimal)
        last.remove_prefix(2);
    else if (last.empty())
        return false;
    for (char c : last)
    {
        if (hexadecimal ? asciiHexValue(c) < 0 : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

// The URL standard's reading of a host that ends in a number: one to four parts, each decimal, octal
// (after a leading "0") or hexadecimal (after "0x"), the last one filling the bytes left; so
// "010.0.0.1" is 8.0.0.1, "0x7f.1" and "2130706433" are 127.0.0.1. Nullopt when it is no address: the
// engine then refuses the URL.
constexpr std::optional<Ipv4Bytes> parseUrlStandardIpv4(std::string_view host)
{
    if (host.ends_with('.'))
        host.remove_suffix(1);
    std::uint64_t numbers[4]{};
    std::size_t count = 0;
    for (;;)
    {
        std::size_t dot = host.find('.');
        std::string_view part = host.substr(0, dot);
        if (part.empty() || count == 4)
            return std::nullopt;
        std::uint64_t base = 10;
        if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X'))
        {
            base = 16;
            part.remove_prefix(2);
        }
        else if (part.size() >= 2 && part[0] == '0')
        {
            base = 8;
            part.remove_prefix(1);
        }
        std::uint64_t value = 0;
        for (char c : part)
        {
            int digit = asciiHexValue(c);
            if (digit < 0 || static_cast<std::uint64_t>(digit) >= base)
                return std::nullopt;
            // Beyond 32 bits no part can be read, wherever it stands.
            value = value * base + static_cast<std::uint64_t>(digit);
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        numbers[count++] = value;
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    std::uint64_t address = numbers[count - 1];
    if (address >= std::uint64_t{1} << (8 * (5 - count)))
        return std::nullopt;
    for (std::size_t i = 0; i + 1 < count; ++i)
    {
        if (numbers[i] > 255)
            return std::nullopt;
        address += numbers[i] << (8 * (3 - i));
    }
    return Ipv4Bytes{static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                     static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
}

// "a.b.c.d", each byte in decimal.
std::string dottedDecimal(const Ipv4Bytes& bytes);

// True when the browser engine names `host` as it is written: a host that does not end in a number, or
// an IPv4 address in dotted-decimal form. Any other it writes another way, or refuses.
constexpr bool engineKeepsHost(std::string_view host)
{
    if (!endsInNumber(host))
        return true;
    std::optional<Ipv4Bytes> address = parseUrlStandardIpv4(host);
    if (!address)
        return false;
    // The dotted-decimal form, compared byte by byte with the text.
    for (std::size_t i = 0; i < address->size(); ++i)
    {
        unsigned value = (*address)[i];
        char digits[3]{};
        std::size_t length = 0;
        do
        {
            digits[length++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        for (; length > 0; --length)
        {
            if (host.empty() || host.front() != digits[length - 1])
                return false;
            host.remove_prefix(1);
        }
        if (i + 1 < address->size())
        {
            if (!host.starts_with('.'))
                return false;
            host.remove_prefix(1);
        }
    }
    return host.empty();
}

} // namespace zkm
