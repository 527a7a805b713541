// The limit keeps one time instead of a counter: the moment at which every hand-off taken so far would
// have been paid back at one per interval. A hand-off is allowed while that moment lies less than a
// burst's worth of intervals ahead.
#include "links/hand_off_limit.hpp"

#include <algorithm>

namespace zkm
{

bool HandOffLimit::allowsOneMore() const
{
    std::chrono::steady_clock::time_point now = m_clock.now();
    std::chrono::steady_clock::time_point full = m_used ? std::max(m_full, now) : now;
    return full + kInterval - now <= kBurst * kInterval;
}

void HandOffLimit::count()
{
    std::chrono::steady_clock::time_point now = m_clock.now();
    m_full = (m_used ? std::max(m_full, now) : now) + kInterval;
    m_used = true;
}

} // namespace zkm
