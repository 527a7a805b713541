// libFuzzer target: the URL parser, serialiser and reference resolution, and the opener's acceptance.
// Properties: nothing crashes; a URL with an authority composes to a text that parses back to the
// same composition; the URL composed for an accepted text is itself accepted and composes
// to itself and is made of RFC 3986 characters only (valid escapes included), so its command line needs
// no quotes and splits back into exactly the three arguments.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "links/accepted_url.hpp"
#include "links/command_line.hpp"
#include "platform/url.hpp"

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Letters, digits, the reserved and unreserved characters of RFC 3986, and "%" only before two
// hexadecimal digits: no space, quote, backslash, control or non-ASCII byte.
bool isRfc3986(std::string_view url)
{
    constexpr std::string_view kOthers = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < url.size(); ++i)
    {
        char c = url[i];
        bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == '%')
        {
            if (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2]))
                return false;
        }
        else if (!alphanumeric && kOthers.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (std::optional<zkm::Url> url = zkm::parseUrl(text))
    {
        std::string composed = zkm::serialise(*url);
        (void)zkm::hostName(*url);
        // With an authority, what we compose parses back and composes to itself.
        if (url->hasAuthority)
        {
            std::optional<zkm::Url> again = zkm::parseUrl(composed);
            check(again.has_value());
            check(zkm::serialise(*again) == composed);
        }
    }

    if (std::optional<std::string> accepted = zkm::acceptedUrl(text))
    {
        std::optional<std::string> again = zkm::acceptedUrl(*accepted);
        check(again.has_value());
        check(*again == *accepted);
        check(isRfc3986(*accepted));
        std::vector<std::string> arguments{"rundll32.exe", "url.dll,FileProtocolHandler", *accepted};
        std::string line = zkm::commandLine(arguments);
        check(line == "rundll32.exe url.dll,FileProtocolHandler " + *accepted);
        check(zkm::splitCommandLine(line) == arguments);
    }

    // Resolution: the input split at its first newline into a base and a reference.
    std::size_t newline = text.find('\n');
    if (newline != std::string_view::npos)
    {
        std::string_view base = text.substr(0, newline);
        std::string_view reference = text.substr(newline + 1);
        if (std::optional<std::string> target = zkm::resolveReference(base, reference))
        {
            // The target is absolute and free of dot segments: resolving it again gives it back.
            check(zkm::resolveReference(base, *target) == target);
        }
    }
    return 0;
}
