// Attributing navigations to the program's loads by their numbers, not by the order of their events.
#include "engine/program_navigation.hpp"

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
    m_address = std::move(address);
}

void ProgramNavigation::refused()
{
    m_expected.reset();
}

bool ProgramNavigation::matches(std::string_view uri) const
{
    if (m_expected == Load::String)
        return uri.starts_with("data:") || uri == "about:blank";
    return sameAddress(uri, m_address);
}

void ProgramNavigation::starting(std::uint64_t navigationId, std::string_view uri, bool redirected)
{
    if (!m_expected || redirected || !matches(uri))
        return;
    m_expected.reset();
    m_programId = navigationId;
    m_underWay = true;
}

void ProgramNavigation::committed(std::uint64_t navigationId)
{
    if (m_programId && navigationId == *m_programId)
    {
        m_underWay = false;
        m_left = false;
        return;
    }
    m_left = true;
}

void ProgramNavigation::completed(std::uint64_t navigationId)
{
    if (m_programId && navigationId == *m_programId)
        m_underWay = false;
}

void ProgramNavigation::engineLost()
{
    m_expected.reset();
    m_programId.reset();
    m_underWay = false;
    m_left = false;
}

} // namespace zkm
