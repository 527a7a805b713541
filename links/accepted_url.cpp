// The handed-over URL is composed from the parsed parts, never copied from the text: whatever a page
// passes, the handler sees only what the serialiser writes.
#include "links/accepted_url.hpp"

#include "platform/url.hpp"

namespace zkm
{

std::optional<std::string> acceptedUrl(std::string_view text)
{
    // CR, LF and NUL are refused anywhere, the fragment included, where the parser lets other
    // controls through to be escaped.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return std::nullopt;
    std::optional<Url> url = parseUrl(text);
    if (!url || url->scheme != "https" || url->userInfo || hostName(*url).empty())
        return std::nullopt;
    return serialise(*url);
}

} // namespace zkm
