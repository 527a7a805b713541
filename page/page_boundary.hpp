// What pages may ask of the program: which documents may call the page functions, and the diagnostic
// lines for what is refused at that boundary. Portable; the window applies it to the engine's events.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zkm
{

// Whether the document at `source` (the address the engine gives for a web message's document) may
// call the page functions: a document of `pageOrigin` (as the URL standard serialises an origin), or a
// document the window loaded from a string (the built-in page).
bool mayCallPageFunctions(std::string_view source, std::string_view pageOrigin);

// Whether the document at `source` may tell the program about its media (the taskbar's buttons): a
// document of `pageOrigin` only; the built-in page has no media.
bool mayReportMedia(std::string_view source, std::string_view pageOrigin);

// The diagnostic line for a web message refused because of its document.
std::string refusedMessageLine(std::string_view source);
// The diagnostic line for a page's request for a new window that no user action started.
std::string refusedNewWindowLine(std::string_view uri);

// The engine's permission kinds and states that the program names.
inline constexpr int kPermissionKindClipboardRead = 6;
inline constexpr int kPermissionStateDefault = 0;
inline constexpr int kPermissionStateDeny = 2;

// Kind to the state a request of that kind is answered with; kinds without an entry get the default
// state, which leaves the request to the engine.
class PermissionTable
{
  public:
    // The program's one rule: pages never read the clipboard.
    PermissionTable();
    int stateFor(int kind) const;

  private:
    std::map<int, int> m_states;
};

} // namespace zkm
