// Attributing navigations to the program's loads by their numbers, not by the order of their events.
#include "engine/program_navigation.hpp"

#include <algorithm>

namespace zkm
{
namespace
{

// An address as the engine may announce it: "https://host" starts as "https://host/".
bool sameAddress(std::string_view announced, std::string_view asked)
{
    if (announced == asked)
        return true;
    std::size_t authority = asked.find("//");
    bool noPath =
        authority != std::string_view::npos && asked.find('/', authority + 2) == std::string_view::npos;
    return noPath && announced.size() == asked.size() + 1 && announced.starts_with(asked) &&
           announced.back() == '/';
}

} // namespace

void ProgramNavigation::loading(Load kind, std::string address)
{
    m_expected = kind;
    m_matching = kind;
    m_address = std::move(address);
    m_candidates.clear();
}

void ProgramNavigation::refused()
{
    m_expected.reset();
    m_matching.reset();
}

bool ProgramNavigation::matches(std::string_view uri) const
{
    if (m_matching == Load::String)
        return uri.starts_with("data:") || uri == "about:blank";
    return sameAddress(uri, m_address);
}

void ProgramNavigation::starting(std::uint64_t navigationId, std::string_view uri, bool redirected)
{
    if (!m_matching || redirected || !matches(uri))
        return;
    m_expected.reset();
    if (std::find(m_candidates.begin(), m_candidates.end(), navigationId) == m_candidates.end())
        m_candidates.push_back(navigationId);
}

void ProgramNavigation::committed(std::uint64_t navigationId)
{
    if (std::find(m_candidates.begin(), m_candidates.end(), navigationId) != m_candidates.end())
    {
        // The program's document: the other candidates, and later navigations to the same address, are
        // not.
        m_matching.reset();
        m_candidates.clear();
        m_left = false;
        return;
    }
    m_left = true;
}

void ProgramNavigation::completed(std::uint64_t navigationId)
{
    // A candidate that ended without its document: another one may still commit.
    std::erase(m_candidates, navigationId);
}

void ProgramNavigation::engineLost()
{
    m_expected.reset();
    m_matching.reset();
    m_candidates.clear();
    m_left = false;
}

} // namespace zkm
