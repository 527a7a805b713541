// The session's probes: the fallback page's back-off, the network's signals and the engine's restarts.
// Everything runs on the UI thread, from the window loop's timers and posted actions; the probes
// themselves run elsewhere.
#include "app/player_session.hpp"

#include <utility>

#include "app/settings.hpp"
#include "player/fallback_page.hpp"

namespace zkm
{

PlayerSession::PlayerSession(MainWindow& window, StartProbe startProbe, Clock& clock,
                             std::chrono::milliseconds firstReprobeStep)
    : m_window(window), m_startProbe(std::move(startProbe)), m_clock(clock),
      m_schedule(clock, firstReprobeStep)
{
}

void PlayerSession::started(bool playerShown)
{
    if (m_pageShown)
        m_pageShown(playerShown);
    if (playerShown)
        return;
    m_healing = true;
    scheduleAt(m_schedule.afterFailure());
}

void PlayerSession::engineRestarted()
{
    // Whatever the old engine's page was waiting for is over: the new engine shows what this probe finds.
    ++m_epoch;
    ++m_timer;
    m_healing = false;
    m_probing = false;
    m_signalPending = false;
    // The page it shows is a new one: a fallback page probes again from the back-off's first step.
    m_schedule.restart();
    await(m_startProbe(), m_epoch, [this](bool available) { show(available); });
}

void PlayerSession::connectivityChanged()
{
    if (!m_healing)
        return;
    // One probe at a time: one running now may have started on the old network, so another follows it
    // (or, when that one fails, the back-off's next probe is brought forward).
    if (m_probing)
    {
        m_signalPending = true;
        return;
    }
    scheduleAt(m_schedule.afterSignal());
}

void PlayerSession::show(bool playerAvailable)
{
    // The configured URL, not wherever a redirect chain ended: the engine follows redirects itself.
    if (playerAvailable)
        m_window.navigate(settings::kPlayerUrl);
    else
        m_window.navigateToString(fallbackPage(settings::kPlayerUrl));
    started(playerAvailable);
}

void PlayerSession::scheduleAt(std::chrono::steady_clock::time_point due)
{
    unsigned timer = ++m_timer;
    auto now = m_clock.now();
    auto delay =
        due > now ? std::chrono::ceil<std::chrono::milliseconds>(due - now) : std::chrono::milliseconds(0);
    m_window.postAfter(delay, [this, timer] {
        if (timer == m_timer)
            reprobe();
    });
}

void PlayerSession::reprobe()
{
    if (!m_healing || m_probing)
        return;
    // The listener left the fallback page (its retry link, for one): what shows now is theirs.
    if (m_window.leftProgramPage())
    {
        m_healing = false;
        return;
    }
    m_probing = true;
    m_schedule.probeStarted();
    await(m_startProbe(), m_epoch, [this](bool available) { reprobeAnswered(available); });
}

void PlayerSession::reprobeAnswered(bool available)
{
    m_probing = false;
    if (!m_healing)
        return;
    if (m_window.leftProgramPage())
    {
        m_healing = false;
        return;
    }
    if (available)
    {
        m_healing = false;
        m_window.navigate(settings::kPlayerUrl);
        if (m_pageShown)
            m_pageShown(true);
        return;
    }
    // The failure moves the back-off on; a signal meanwhile may bring the next probe forward.
    auto due = m_schedule.afterFailure();
    if (std::exchange(m_signalPending, false))
        due = m_schedule.afterSignal();
    scheduleAt(due);
}

void PlayerSession::await(std::shared_ptr<const ProbeOutcome> probe, unsigned epoch,
                          std::function<void(bool)> then)
{
    m_watch.reset();
    m_awaited = std::move(probe);
    unsigned wait = ++m_wait;
    auto settle = [this, epoch, wait, then = std::move(then)] {
        if (wait != m_wait)
            return;
        ++m_wait; // once, whether the delivery woke us or was there already
        if (epoch == m_epoch)
            then(*m_awaited->get());
    };
    // The wake-up runs on the probe's thread: it only posts. It holds no share of the outcome, which the
    // watch refers to and m_awaited keeps.
    m_watch.emplace(m_awaited->whenDelivered([this, settle] { m_window.post(settle); }));
    if (m_awaited->get())
        settle();
}

} // namespace zkm
