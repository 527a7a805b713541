// Where time-bound parts of the program read the time; tests give them a clock they step by hand.
#pragma once

#include <chrono>

namespace zkm
{

class Clock
{
  public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
};

class SteadyClock final : public Clock
{
  public:
    std::chrono::steady_clock::time_point now() override
    {
        return std::chrono::steady_clock::now();
    }
};

} // namespace zkm
