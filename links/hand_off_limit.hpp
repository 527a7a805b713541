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

    // Counts one hand-off now; false, and nothing counted, when it is one too many.
    bool take();

  private:
    Clock& m_clock;
    // When the limit is back to a full burst; the past means it is full already.
    std::chrono::steady_clock::time_point m_full{};
    bool m_used = false;
};

} // namespace zkm
