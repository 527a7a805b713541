// Entry point: wires the Windows implementations into the start-up sequence.
#include <windows.h>

#include <objbase.h>
#include <random>

#include "app/notices.hpp"
#include "app/session_end.hpp"
#include "app/settings.hpp"
#include "app/startup.hpp"
#include "app/update_session.hpp"
#include "links/open_external.hpp"
#include "platform/build_info.hpp"
#include "platform/diagnostic.hpp"
#include "platform/webview2/loader.hpp"
#include "platform/win32/environment.hpp"
#include "platform/win32/folders.hpp"
#include "platform/win32/handle.hpp"
#include "player/background_probe.hpp"
#include "update/background_check.hpp"
#include "update/check_schedule.hpp"
#include "update/update_check.hpp"
#include "update/version.hpp"
#include "window/display_win.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{
namespace
{

// Held from the start to the end of the process, so that the installer and the uninstaller
// (installer/installer.nsi, which names it too) can tell that the program runs and refuse to replace
// or remove it then. Per session, like the per-user installation; every instance holds it. The program
// runs the same when it cannot be made.
constexpr wchar_t kRunningMutex[] = L"Local\\ZORVEK-KALMIRO-MUSIC-running";

FixedFileVersion runningVersion()
{
    return parseVersion(build::kVersion).value_or(FixedFileVersion{});
}

class WindowsPlatform final : public StartupPlatform
{
  public:
    std::uint32_t initialiseCom() override
    {
        return static_cast<std::uint32_t>(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    }

    std::optional<std::string> environmentVariable(std::string_view name) override
    {
        return win32::environmentVariable(name);
    }

    Result<> createFolders(const std::string& path) override
    {
        return win32::createFolders(path);
    }

    RuntimeStatus checkRuntime() override
    {
        // Found once here and used again when the engine starts.
        m_loader = webview2::Loader::find();
        return webview2::runtimeInstalled(m_loader) ? RuntimeStatus::Present : RuntimeStatus::Absent;
    }

    bool message(std::string_view text, NoticeKind kind) override
    {
        return zkm::message(text, kind);
    }

    Result<> openExternal(std::string_view url) override
    {
        return zkm::openExternal(url, &m_handOffs);
    }

    std::unique_ptr<MainWindow> openMainWindow(const WindowSettings& settings,
                                               std::function<void()> engineRequested) override
    {
        // The loader found by the runtime check.
        std::unique_ptr<MainWindow> window = zkm::openMainWindow(settings, m_loader, engineRequested);
        // From the window's first message on, a session that Windows ends is noticed: a window closed
        // then starts no staged update (windowClosed).
        if (window && build::kUpdatesEnabled)
            watchSessionEnd();
        return window;
    }

    std::shared_ptr<const ProbeOutcome> startProbe(std::string_view url) override
    {
        return startBackgroundProbe(std::string(url));
    }

    void diagnostic(std::string_view text) override
    {
        writeDiagnostic(text);
    }

    Clock& clock() override
    {
        return m_clock;
    }

    std::unique_ptr<UpdateSession> startUpdates(MainWindow& window) override
    {
        if (!build::kUpdatesEnabled)
            return nullptr;
        std::string dataFolder = dataFolderPath(win32::environmentVariable("LOCALAPPDATA"));
        // This run's share of the spread; the clock's ticks when the system has no random numbers.
        std::uint64_t random = static_cast<std::uint64_t>(m_clock.now().time_since_epoch().count());
        try
        {
            std::random_device device;
            random = std::uint64_t{device()} << 32 | device();
        }
        catch (...)
        {
        }
        auto firstDelay = firstUpdateCheckDelay(win32::environmentVariable("ZKM_UPDATE_FIRST_SECONDS"),
                                                updateCheckSpread(random));
        return std::make_unique<UpdateSession>(
            window, m_clock,
            [dataFolder] {
                return startBackgroundUpdateCheck(std::string(settings::kUpdateFolderUrl), dataFolder,
                                                  runningVersion());
            },
            [](std::string_view line) { writeDiagnostic(line); }, firstDelay);
    }

    void windowClosed() override
    {
        if (!build::kUpdatesEnabled)
            return;
        // Windows is ending the session: the staged update waits for the next close.
        if (sessionEnding())
            return;
        // Nothing of the update may turn a close into the start-up failure notice.
        try
        {
            applyStagedUpdate(dataFolderPath(win32::environmentVariable("LOCALAPPDATA")), runningVersion(),
                              [](std::string_view line) { writeDiagnostic(line); });
        }
        catch (...)
        {
            writeDiagnostic(updateLine("the staged update could not be started"));
        }
    }

  private:
    webview2::Loader m_loader;
    // Every hand-off of the program shares one limit, whatever asked for it.
    SteadyClock m_clock;
    HandOffLimit m_handOffs{m_clock};
};

} // namespace
} // namespace zkm

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Before any window, the notices' message boxes included: the system then draws nothing of ours as a
    // stretched bitmap. No manifest is needed for it.
    zkm::declareDpiAwareness();
    zkm::win32::UniqueHandle running(CreateMutexW(nullptr, FALSE, zkm::kRunningMutex));
    zkm::WindowsPlatform platform;
    return zkm::runStartup(platform);
}
