// The start-up sequence: from the first instruction to the exit status, over a small platform port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/notices.hpp"
#include "app/update_session.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "player/probe.hpp"
#include "window/main_window.hpp"

namespace zkm
{

enum class RuntimeStatus
{
    Present,
    Absent,
};

class StartupPlatform
{
  public:
    virtual ~StartupPlatform() = default;

    // COM on this thread as a single-threaded apartment; the HRESULT of the call.
    virtual std::uint32_t initialiseCom() = 0;
    virtual std::optional<std::string> environmentVariable(std::string_view name) = 0;
    // The folder and every missing parent; an existing folder is accepted.
    virtual Result<> createFolders(const std::string& path) = 0;
    virtual RuntimeStatus checkRuntime() = 0;
    virtual bool message(std::string_view text, NoticeKind kind) = 0;
    virtual Result<> openExternal(std::string_view url) = 0;
    // Null when the window could not be opened. Engine failures end the process inside.
    // `engineRequested` runs once the engine has been asked for its environment, while it starts.
    virtual std::unique_ptr<MainWindow> openMainWindow(const WindowSettings& settings,
                                                       std::function<void()> engineRequested) = 0;
    // Starts probing whether the player answers at the URL and returns at once: the probe runs on other
    // threads and delivers its outcome within its time limit.
    virtual std::shared_ptr<const ProbeOutcome> startProbe(std::string_view url) = 0;
    virtual void diagnostic(std::string_view message) = 0;
    // The time the session's probes are scheduled by.
    virtual Clock& clock() = 0;
    // The session's update check, made once the start-up has shown its first page; null when this
    // program does not update itself (a build with updates off).
    virtual std::unique_ptr<UpdateSession> startUpdates(MainWindow& window)
    {
        (void)window;
        return nullptr;
    }
    // The window loop has ended with the window closed by the listener (not by the engine's failure): a
    // staged update starts now, unless Windows is ending the session.
    virtual void windowClosed()
    {
    }
};

// The data folder for a LOCALAPPDATA value (unset and empty alike give the relative folder name).
std::string dataFolderPath(const std::optional<std::string>& localAppData);

// What the main window is opened with, for an engine data folder.
WindowSettings mainWindowSettings(std::string engineDataFolder);

// Step 11: waits for the probe, the window answering meanwhile, then shows the player when it answers,
// else the fallback page. False when the window was closed during the wait: nothing is shown then.
bool showPlayer(MainWindow& window, const ProbeOutcome& probe);

// Runs the whole sequence and returns the process's exit status.
int runStartup(StartupPlatform& platform);

} // namespace zkm
