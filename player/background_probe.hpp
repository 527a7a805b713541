// The probe started by the UI thread and run elsewhere, so that the UI thread keeps taking its messages
// and collects the outcome when it needs it.
#pragma once

#include <memory>
#include <string>

#include "player/probe.hpp"

namespace zkm
{

// Probes `url` (WinHTTP, the process's proxy environment) in a work item of the system's thread pool
// and returns at once; the outcome arrives within the probe's time limit. Nobody has to wait for it.
std::shared_ptr<const ProbeOutcome> startBackgroundProbe(std::string url);

} // namespace zkm
