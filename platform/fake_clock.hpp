// A clock for tests: it moves only when the test moves it.
#pragma once

#include "platform/clock.hpp"

namespace zkm
{

class FakeClock final : public Clock
{
  public:
    std::chrono::steady_clock::time_point time{};
    std::chrono::steady_clock::time_point now() override
    {
        return time;
    }
};

} // namespace zkm
