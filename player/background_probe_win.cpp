// The probe as a work item of the system's thread pool (else on a thread of its own). The work item owns
// its copy of the URL and a share of the outcome, and nothing of the UI thread's: a probe that outlives
// the wait for it (the window was closed, the engine failed) finishes within its own time limit touching
// nothing that is gone, or ends with the process.
#include <windows.h>

#include "platform/http/winhttp_system_proxy.hpp"
#include "platform/http/winhttp_transport.hpp"
#include "platform/win32/environment.hpp"
#include "platform/win32/work_item.hpp"
#include "player/background_probe.hpp"
#include "player/proxy.hpp"

namespace zkm
{
namespace
{

bool probeHere(const std::string& url)
{
    try
    {
        http::WinHttpTransport transport;
        SteadyClock clock;
        // The proxy variables first; without one, the system's settings, which the engine uses too.
        ProxyEnvironment proxies = processProxyEnvironment(win32::environmentVariable);
        proxies.system = http::systemProxyFor;
        return probePlayer(url, transport, proxies, clock);
    }
    catch (...)
    {
        // Nothing may leave the work item; a probe that cannot run finds the player unavailable.
        return false;
    }
}

void deliver(ProbeOutcome& outcome, bool available) noexcept
{
    try
    {
        outcome.deliver(available);
    }
    catch (...)
    {
        // Only the wake-up can fail here (no memory to post it): the outcome stands, and the waiting
        // thread reads it at its next message.
    }
}

} // namespace

std::shared_ptr<const ProbeOutcome> startBackgroundProbe(std::string url)
{
    auto outcome = std::make_shared<ProbeOutcome>();
    // Never on the calling thread, which is the UI thread: a probe that cannot run elsewhere finds the
    // player unavailable at once, so the window shows the fallback page instead of freezing.
    bool started = win32::runElsewhere(
        [url = std::move(url), outcome]() noexcept { deliver(*outcome, probeHere(url)); });
    if (!started)
        deliver(*outcome, false);
    return outcome;
}

} // namespace zkm
