// The probe as a work item of the system's thread pool. The work item owns its copy of the URL and a
// share of the outcome, and nothing of the UI thread's: a probe that outlives the wait for it (the
// window was closed, the engine failed) finishes within its own time limit touching nothing that is
// gone, or ends with the process.
#include <windows.h>

#include "platform/http/winhttp_system_proxy.hpp"
#include "platform/http/winhttp_transport.hpp"
#include "platform/win32/environment.hpp"
#include "player/background_probe.hpp"
#include "player/proxy.hpp"

namespace zkm
{
namespace
{

struct ProbeWork
{
    std::string url;
    std::shared_ptr<ProbeOutcome> outcome;
};

void CALLBACK runProbe(PTP_CALLBACK_INSTANCE, void* context)
{
    std::unique_ptr<ProbeWork> work(static_cast<ProbeWork*>(context));
    bool available = false;
    try
    {
        http::WinHttpTransport transport;
        SteadyClock clock;
        // The proxy variables first; without one, the system's settings, which the engine uses too.
        ProxyEnvironment proxies = processProxyEnvironment(win32::environmentVariable);
        proxies.system = http::systemProxyFor;
        available = probePlayer(work->url, transport, proxies, clock);
    }
    catch (...)
    {
        // Nothing may leave the pool's thread; a probe that cannot run finds the player unavailable.
    }
    work->outcome->deliver(available);
}

} // namespace

std::shared_ptr<const ProbeOutcome> startBackgroundProbe(std::string url)
{
    auto outcome = std::make_shared<ProbeOutcome>();
    auto work = std::make_unique<ProbeWork>(ProbeWork{std::move(url), outcome});
    if (TrySubmitThreadpoolCallback(&runProbe, work.get(), nullptr))
        work.release(); // the work item's now
    else
        runProbe(nullptr, work.release()); // no pool: on this thread, as a plain call
    return outcome;
}

} // namespace zkm
