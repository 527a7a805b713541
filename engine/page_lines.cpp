// Each kind of page-driven line has minutes of its own: a minute starts with the first line written
// while none is under way, writes its first ten lines, counts the others, and ends after 60 s with one
// line giving the count (none when nothing was left out). A flood then writes eleven lines a minute of
// each kind, and every line left out is accounted for: at the minute's end on the window's timer, at the
// next line of its kind when that timer is late or lost, or when the window goes.
#include "engine/page_lines.hpp"

#include <utility>

namespace zkm
{
namespace
{

constexpr std::chrono::minutes kMinute{1};

std::size_t indexOf(PageLine kind)
{
    return static_cast<std::size_t>(kind);
}

} // namespace

std::string leftOutLine(PageLine kind, std::uint64_t count)
{
    bool one = count == 1;
    std::string what;
    switch (kind)
    {
    case PageLine::RefusedMessage:
        what = one ? "refused web message" : "refused web messages";
        break;
    case PageLine::InvalidRequest:
        what = one ? "invalid RPC message" : "invalid RPC messages";
        break;
    case PageLine::RefusedNewWindow:
        what = one ? "refused new window" : "refused new windows";
        break;
    case PageLine::RefusedMediaReport:
        what = one ? "refused media report" : "refused media reports";
        break;
    }
    return std::to_string(count) + " more " + what + " left out";
}

PageLines::PageLines(Clock& clock, Write write, Schedule schedule)
    : m_clock(clock), m_write(std::move(write)), m_schedule(std::move(schedule))
{
}

PageLines::~PageLines()
{
    for (std::size_t i = 0; i < m_minutes.size(); ++i)
        if (m_minutes[i].leftOut > 0)
            m_write(leftOutLine(static_cast<PageLine>(i), m_minutes[i].leftOut));
}

void PageLines::write(PageLine kind, std::string_view line)
{
    Minute& minute = m_minutes[indexOf(kind)];
    auto now = m_clock.now();
    if (minute.start && now >= *minute.start + kMinute)
        endMinute(kind);
    if (!minute.start)
        minute.start = now;
    if (minute.written < kPageLinesPerMinute)
    {
        ++minute.written;
        m_write(line);
        return;
    }
    // The first line left out sets the minute's end; a minute that leaves nothing out needs none.
    if (minute.leftOut++ == 0)
    {
        auto delay = std::chrono::ceil<std::chrono::milliseconds>(*minute.start + kMinute - now);
        m_schedule(delay, [this, kind, number = minute.number] {
            if (m_minutes[indexOf(kind)].number == number)
                endMinute(kind);
        });
    }
}

void PageLines::endMinute(PageLine kind)
{
    Minute& minute = m_minutes[indexOf(kind)];
    if (minute.leftOut > 0)
        m_write(leftOutLine(kind, minute.leftOut));
    unsigned next = minute.number + 1;
    minute = Minute{};
    minute.number = next;
}

} // namespace zkm
