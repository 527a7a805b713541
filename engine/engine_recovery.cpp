// The engine failures' recovery choices, diagnostic lines and bounds.
#include "engine/engine_recovery.hpp"

#include <array>

#include "platform/text_format.hpp"

namespace zkm
{
namespace
{

// Indexed by the engine's process kind, so the order has to follow EngineProcess: 6 gives "GPU
// process exited".
constexpr std::array<const char*, 10> kProcessNames{
    "browser process exited",      "render process exited",  "render process unresponsive",
    "frame render process exited", "utility process exited", "sandbox helper process exited",
    "GPU process exited",          "plug-in process exited", "plug-in broker process exited",
    "unknown process exited",
};

constexpr std::array<const char*, 7> kReasonNames{
    "unexpected",    "unresponsive",  "terminated",      "crashed",
    "launch failed", "out of memory", "profile deleted",
};

// A number outside the table still gets a readable text: 12 with "process kind" gives "process
// kind 12". The sign is tested before the cast, which would turn a negative value into a huge
// index.
template <std::size_t N>
std::string nameOf(const std::array<const char*, N>& names, int value, const char* what)
{
    if (value >= 0 && static_cast<std::size_t>(value) < N)
        return names[static_cast<std::size_t>(value)];
    return std::string(what) + " " + std::to_string(value);
}

} // namespace

Recovery recoveryFor(int processFailedKind)
{
    // The enum's underlying type is int, so casting a number it doesn't name is well defined and
    // lands in the default case.
    switch (static_cast<EngineProcess>(processFailedKind))
    {
    case EngineProcess::Browser:
        return Recovery::NewEngine;
    case EngineProcess::Renderer:
        return Recovery::ReloadPage;
    case EngineProcess::RendererUnresponsive:
        return Recovery::ReloadIfStillHung;
    default:
        // A frame's renderer, the GPU and the helper processes: the engine brings them back itself, and
        // the page goes on. A kind of a newer engine is left to it as well.
        return Recovery::None;
    }
}

std::string processFailureLine(int processFailedKind, std::optional<int> reason, std::optional<int> exitCode)
{
    std::string line = "Engine process failed: " + nameOf(kProcessNames, processFailedKind, "process kind");
    if (reason)
        line += ", reason " + nameOf(kReasonNames, *reason, "number");
    // The cast keeps the bits of a negative code: -1 is written as FFFFFFFF.
    if (exitCode)
        line += ", exit code " + hex8(static_cast<std::uint32_t>(*exitCode));
    return line;
}

std::string browserExitLine(int exitKind, unsigned processId)
{
    std::string kind = exitKind == 0   ? "normal"
                       : exitKind == 1 ? "failed"
                                       : "kind " + std::to_string(exitKind);
    return "Engine browser process exited: " + kind + ", process " + std::to_string(processId);
}

RecoveryBudget::RecoveryBudget(Clock& clock, int limit, std::chrono::steady_clock::duration period)
    : m_clock(clock), m_limit(limit), m_period(period)
{
}

// A sliding window, not fixed periods: with limit 3 and ten minutes, recoveries at 0, 4 and 8 min
// refuse one at 9, and at 10 the first has expired and another fits. A refusal isn't recorded, so
// asking again doesn't prolong the wait.
bool RecoveryBudget::spend()
{
    auto now = m_clock.now();
    // Times are appended in clock order, so the oldest is in front and the loop can stop at the
    // first one still within the period.
    while (!m_spent.empty() && now - m_spent.front() >= m_period)
        m_spent.pop_front();
    // Compared as signed numbers, so a limit of zero or below refuses every recovery.
    if (static_cast<int>(m_spent.size()) >= m_limit)
        return false;
    m_spent.push_back(now);
    return true;
}

} // namespace zkm
