// The update check over the session's hours: its schedule follows the page the window shows, each
// check runs elsewhere and comes back to the UI thread as one wake-up, and its lines are written there.
// Nothing of it runs during start-up, and while the check is not due the window waits for one timer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/clock.hpp"
#include "update/check_run.hpp"
#include "update/check_schedule.hpp"
#include "window/main_window.hpp"

namespace zkm
{

class UpdateSession
{
  public:
    // Starts one check elsewhere and returns at once.
    using StartCheck = std::function<std::shared_ptr<UpdateCheckRun>()>;
    using Diagnostic = std::function<void(std::string_view)>;

    UpdateSession(MainWindow& window, Clock& clock, StartCheck startCheck, Diagnostic diagnostic,
                  std::chrono::milliseconds firstDelay);
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // The window now shows the player (true) or the guidance page (false).
    void pageShown(bool player);

    bool checking() const noexcept
    {
        return m_run != nullptr;
    }
    bool stopped() const noexcept
    {
        return m_stopped;
    }

  private:
    void arm(std::optional<std::chrono::steady_clock::time_point> due);
    void check();
    void finished();

    MainWindow& m_window;
    Clock& m_clock;
    StartCheck m_startCheck;
    Diagnostic m_diagnostic;
    UpdateCheckSchedule m_schedule;
    unsigned m_timer = 0;
    bool m_stopped = false;
    std::shared_ptr<UpdateCheckRun> m_run;
    // Declared last, so it ends first: no wake-up runs once the session is going.
    std::optional<UpdateCheckRun::Watch> m_watch;
};

} // namespace zkm
