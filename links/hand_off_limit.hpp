// How often the program may hand an address to the system: a page that calls the opener in a loop must
// not start a flood of handler processes and browser tabs.
#pragma once

#include <chrono>

#include "platform/clock.hpp"

namespace zkm
{

// A burst of kBurst hand-offs, then one per kInterval; unused time builds the burst up again.
class HandOffLimit
{
  public:
    static constexpr int kBurst = 5;
    static constexpr std::chrono::steady_clock::duration kInterval = std::chrono::seconds(1);

    explicit HandOffLimit(Clock& clock) : m_clock(clock)
    {
    }

    // Whether one more hand-off may start now; counts nothing.
    bool allowsOneMore() const;
    // Counts one hand-off that has started. Only a started one counts: a start that fails opens nothing,
    // so it must not keep the next hand-off waiting.
    void count();

  private:
    Clock& m_clock;
    // When the limit is back to a full burst; the past means it is full already.
    std::chrono::steady_clock::time_point m_full{};
    bool m_used = false;
};

} // namespace zkm
