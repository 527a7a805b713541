// What the main window does when one of the engine's processes fails, and how often it may recover
// before it gives up. Portable: the engine's numbers come in as plain integers, the time from a clock.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace zkm
{

// The engine's process kinds, with the engine's own numbers.
enum class EngineProcess
{
    Browser = 0,
    Renderer = 1,
    RendererUnresponsive = 2,
    FrameRenderer = 3,
    Utility = 4,
    SandboxHelper = 5,
    Gpu = 6,
    PluginProcess = 7,
    PluginBroker = 8,
    Unknown = 9,
};

enum class Recovery
{
    NewEngine,         // the browser process is gone, and every web view with it
    ReloadPage,        // the page's renderer is gone: the engine shows its error page
    ReloadIfStillHung, // the page's renderer stopped answering: wait, then reload once
    None,              // the engine starts the process again by itself
};

Recovery recoveryFor(int processFailedKind);

// "Engine process failed: render process exited, reason crashed, exit code 00000001" (the reason and the
// exit code only when the engine tells them).
std::string processFailureLine(int processFailedKind, std::optional<int> reason, std::optional<int> exitCode);
// "Engine browser process exited: failed, process 4242"
std::string browserExitLine(int exitKind, unsigned processId);

inline constexpr int kRecoveryLimit = 3;
inline constexpr std::chrono::minutes kRecoveryPeriod{10};
inline constexpr std::chrono::seconds kUnresponsiveReload{30};

// At most `limit` recoveries in any `period`: an engine that keeps failing would otherwise loop forever,
// reloading a page that crashes its renderer again and again.
class RecoveryBudget
{
  public:
    explicit RecoveryBudget(Clock& clock, int limit = kRecoveryLimit,
                            std::chrono::steady_clock::duration period = kRecoveryPeriod);
    // True, and counted, when one more recovery fits in the budget now.
    bool spend();

  private:
    Clock& m_clock;
    int m_limit;
    std::chrono::steady_clock::duration m_period;
    std::deque<std::chrono::steady_clock::time_point> m_spent;
};

} // namespace zkm
