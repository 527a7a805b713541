// Which document is the program's own: the window loads a page (an address, or its built-in page from a
// string), and the engine later announces navigations and commits by their numbers. Every navigation that
// starts where the program's load goes is a candidate until one of them commits: that one is the program's,
// whatever else committed first, and whichever candidate started first (a listener's click to the same
// address, or an engine's error page announced there, may start before the program's own).
// Portable: the engine's events come in as plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zkm
{

class ProgramNavigation
{
  public:
    enum class Load
    {
        Address,
        String,
    };

    // The program asks the engine for a page; `address` for an address load.
    void loading(Load kind, std::string address = {});
    // The engine refused the load at once: no navigation of the program's follows.
    void refused();
    // A top-level navigation starts. Each that is not a redirect and goes where the program's load goes is
    // a candidate, until one commits: an address load starts at its address; a string's document is
    // announced as a data: address or as about:blank.
    void starting(std::uint64_t navigationId, std::string_view uri, bool redirected);
    // A new top-level document commits.
    void committed(std::uint64_t navigationId);
    // A navigation ended (with its document, or without one: cancelled, superseded, failed).
    void completed(std::uint64_t navigationId);
    // The engine is gone, and every navigation with it.
    void engineLost();

    // A document that the program did not load has replaced the one it loaded last, and no load of the
    // program's is under way to replace it in turn.
    bool left() const noexcept
    {
        return m_left && !m_expected && m_candidates.empty();
    }

  private:
    bool matches(std::string_view uri) const;

    std::optional<Load> m_expected; // a load asked for whose navigation has not started yet
    std::optional<Load> m_matching; // a load none of whose candidates has committed yet
    std::string m_address;
    std::vector<std::uint64_t> m_candidates; // started, and not committed or ended yet
    bool m_left = false;
};

} // namespace zkm
