// Versions are compared as numbers, never as text: 1.10 is newer than 1.9.
#include "update/version.hpp"

#include <array>

namespace zkm
{

// Takes two to four decimal parts and fills the missing ones with 0: "1.0.2" gives 1.0.2.0.
std::optional<FixedFileVersion> parseVersion(std::string_view text)
{
    std::array<std::uint16_t, 4> parts{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (true)
    {
        // Reached with four parts stored and another dot read, so "1.2.3.4.5" is refused before
        // the array is overrun.
        if (count == parts.size())
            return std::nullopt;
        std::size_t start = at;
        unsigned value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            // Checked at each digit, so `value` stays at or below 655359 and a long run of digits
            // cannot wrap around.
            if (value > 0xFFFF)
                return std::nullopt;
            ++at;
        }
        std::size_t digits = at - start;
        // No digits covers an empty text, "1..2" and a trailing dot; refusing leading zeros as in
        // "1.02" leaves each number one spelling.
        if (digits == 0 || (digits > 1 && text[start] == '0'))
            return std::nullopt;
        parts[count++] = static_cast<std::uint16_t>(value);
        if (at == text.size())
            break;
        if (text[at] != '.')
            return std::nullopt;
        ++at;
    }
    if (count < 2)
        return std::nullopt;
    return FixedFileVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::strong_ordering compareVersions(const FixedFileVersion& a, const FixedFileVersion& b)
{
    // Arrays compare from the first element on, so a later part counts only when the earlier ones
    // are equal.
    const std::array<std::uint16_t, 4> left{a.major, a.minor, a.build, a.revision};
    const std::array<std::uint16_t, 4> right{b.major, b.minor, b.build, b.revision};
    return left <=> right;
}

std::string versionText(const FixedFileVersion& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.build) + "." + std::to_string(version.revision);
}

} // namespace zkm
