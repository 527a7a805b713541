// The page functions open the user's browser, so only the player's own documents may call them: a
// document of another site that the window comes to show (a link the player follows, a frame that takes
// over the top level) must not. The engine names a message's document by its address, serialised as
// the URL standard does (scheme and host in lower case, no default port), which is compared as text.
#include "page/page_boundary.hpp"

namespace zkm
{
namespace
{

// Addresses reach the diagnostic lines cut to this many bytes: a page may make its address megabytes
// long.
constexpr std::size_t kMaxShown = 200;

std::string shown(std::string_view text)
{
    if (text.size() <= kMaxShown)
        return std::string(text);
    std::size_t end = kMaxShown;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "...";
}

} // namespace

bool mayCallPageFunctions(std::string_view source, std::string_view pageOrigin)
{
    // A document loaded from a string has the address "about:blank" (older runtimes give a "data:" URL).
    // No page can bring either to the top level with a script of its own in it: the engine refuses a
    // page's own top-level navigation to a data: URL, and a top-level about:blank that a page navigates
    // to is a new, empty document whose only scripts are the program's.
    if (source == "about:blank" || source.starts_with("data:"))
        return true;
    if (pageOrigin.empty() || !source.starts_with(pageOrigin))
        return false;
    // The origin must end where the address's host and port end: "https://host.other.example" or
    // "https://host:8443" is another site.
    std::string_view rest = source.substr(pageOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool mayReportMedia(std::string_view source, std::string_view pageOrigin)
{
    return !pageOrigin.empty() && source.starts_with(pageOrigin) && mayCallPageFunctions(source, pageOrigin);
}

std::string refusedMessageLine(std::string_view source)
{
    return "web message refused: its document is not the program's (" + shown(source) + ")";
}

std::string refusedNewWindowLine(std::string_view uri)
{
    return "new window refused: no user action asked for it (" + shown(uri) + ")";
}

PermissionTable::PermissionTable() : m_states{{kPermissionKindClipboardRead, kPermissionStateDeny}}
{
}

int PermissionTable::stateFor(int kind) const
{
    auto found = m_states.find(kind);
    return found != m_states.end() ? found->second : kPermissionStateDefault;
}

} // namespace zkm
