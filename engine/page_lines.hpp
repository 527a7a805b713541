// The diagnostic lines a page can cause (refused web messages, invalid requests, refused new windows,
// refused media reports), bounded by kind: a page posting in a loop must not grow a redirected standard error
// file without end. Portable, over a clock and the window's timers.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace zkm
{

enum class PageLine
{
    RefusedMessage,
    InvalidRequest,
    RefusedNewWindow,
    RefusedMediaReport, // a media report the program would not take: not a request of the page functions
};
inline constexpr std::size_t kPageLineKinds = 4;

inline constexpr int kPageLinesPerMinute = 10;

// The line for the lines of a kind left out: "250 more refused web messages left out".
std::string leftOutLine(PageLine kind, std::uint64_t count);

class PageLines
{
  public:
    using Write = std::function<void(std::string_view)>;
    using Schedule = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    // `write` writes one line; `schedule` runs an action after a delay, or never (the action then waits
    // for the next line of its kind, or for this object's end).
    PageLines(Clock& clock, Write write, Schedule schedule);
    // Writes the counts of the minutes still under way.
    ~PageLines();
    PageLines(const PageLines&) = delete;
    PageLines& operator=(const PageLines&) = delete;

    // Writes `line` while its kind has written fewer than kPageLinesPerMinute lines in its minute, and
    // counts it otherwise; once that minute is over, one line says how many were left out.
    void write(PageLine kind, std::string_view line);

  private:
    struct Minute
    {
        std::optional<std::chrono::steady_clock::time_point> start; // none: no minute under way
        int written = 0;
        std::uint64_t leftOut = 0;
        unsigned number = 0; // a timer set for an earlier minute finds another number
    };
    void endMinute(PageLine kind);

    Clock& m_clock;
    Write m_write;
    Schedule m_schedule;
    std::array<Minute, kPageLineKinds> m_minutes;
};

} // namespace zkm
