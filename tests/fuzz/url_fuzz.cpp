// libFuzzer target: the URL parser, serialiser and reference resolution, and the opener's acceptance.
// Properties: nothing crashes; a URL with an authority composes to a text that parses back to the
// same composition; the URL composed for an accepted text is itself accepted and composes
// to itself; the command line built for it splits back into exactly the three arguments.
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
        std::vector<std::string> arguments{"rundll32.exe", "url.dll,FileProtocolHandler", *accepted};
        check(zkm::splitCommandLine(zkm::commandLine(arguments)) == arguments);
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
