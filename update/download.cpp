// A download is a probe that reads its final answer's body: the same policy, never a second one.
#include "update/download.hpp"

#include "player/probe.hpp"

namespace zkm
{

// Runs one probe with a body limit and turns the way it ended into either the body or a short
// reason, so each failure reaches the caller as text and not as a ProbeEnd.
Result<std::string> downloadUpdateFile(std::string_view url, HttpTransport& transport,
                                       const ProxyEnvironment& proxies, Clock& clock,
                                       std::chrono::milliseconds timeLimit, std::uint64_t bodyLimit)
{
    ProbeReport report = probePlayerReport(url, transport, proxies, clock, timeLimit, bodyLimit);
    // Points into `report`, so it is good only while that lives; null when no request was
    // recorded. The Available and FinalStatus cases rely on a last request that has a response.
    const ProbeRequest* last = report.requests.empty() ? nullptr : &report.requests.back();
    switch (report.end)
    {
    case ProbeEnd::Available:
        // Moved out of the local report, which spares a copy of a whole installer.
        return std::move(last->response->body);
    case ProbeEnd::FinalStatus:
        return fail("the server answered " + std::to_string(last->response->status));
    case ProbeEnd::ExchangeFailed:
        return fail(last && last->error ? last->error->message : "the request failed");
    case ProbeEnd::TimeLimit:
    case ProbeEnd::ProxyLookupTimeLimit:
        // Whole seconds, rounded down: 20000 ms reads "20 s", 1500 ms "1 s".
        return fail("the time limit of " + std::to_string(timeLimit.count() / 1000) + " s ran out");
    case ProbeEnd::ProxyLookupNotRun:
        return fail("the system's proxy settings could not be asked");
    case ProbeEnd::TooManyRedirects:
        return fail("too many redirects");
    case ProbeEnd::UnreadableLocation:
    case ProbeEnd::UnsupportedLocation:
        return fail("a redirect that cannot be followed");
    case ProbeEnd::ProxySetting:
        return fail("the proxy setting cannot be read");
    }
    // Reached only by an end that has no case above.
    return fail("the request failed");
}

} // namespace zkm
