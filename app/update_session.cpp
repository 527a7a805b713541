// Runs on the UI thread, from the window loop's timers and posted actions; the checks themselves run
// elsewhere.
#include "app/update_session.hpp"

#include <utility>

namespace zkm
{

UpdateSession::UpdateSession(MainWindow& window, Clock& clock, StartCheck startCheck, Diagnostic diagnostic,
                             std::chrono::milliseconds firstDelay)
    : m_window(window), m_clock(clock), m_startCheck(std::move(startCheck)),
      m_diagnostic(std::move(diagnostic)), m_schedule(firstDelay)
{
}

void UpdateSession::pageShown(bool player)
{
    if (m_stopped || m_run)
        return;
    arm(m_schedule.pageShown(player, m_clock.now()));
}

void UpdateSession::arm(std::optional<std::chrono::steady_clock::time_point> due)
{
    // Earlier timers find another number and do nothing.
    unsigned timer = ++m_timer;
    if (!due)
        return;
    auto now = m_clock.now();
    auto delay =
        *due > now ? std::chrono::ceil<std::chrono::milliseconds>(*due - now) : std::chrono::milliseconds(0);
    m_window.postAfter(delay, [this, timer] {
        if (timer == m_timer)
            check();
    });
}

void UpdateSession::check()
{
    if (m_stopped || m_run)
        return;
    m_run = m_startCheck();
    // The wake-up runs on the check's thread: it only posts.
    m_watch.emplace(m_run->whenDelivered([this] { m_window.post([this] { finished(); }); }));
    if (m_run->delivered())
        finished();
}

void UpdateSession::finished()
{
    if (!m_run)
        return;
    std::optional<UpdateCheckResult> result = m_run->take();
    if (!result)
        return;
    m_watch.reset();
    m_run.reset();
    if (result->programUnsigned)
    {
        // Said once; nothing is ever asked again.
        m_stopped = true;
        m_diagnostic("Update: this program is not signed: it never updates itself");
        return;
    }
    for (const std::string& line : result->outcome.lines)
        m_diagnostic(line);
    arm(m_schedule.checked(m_clock.now()));
}

} // namespace zkm
