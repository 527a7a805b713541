// The start-up sequence of the program, steps 1 to 13, and its failure guard.
#include "app/startup.hpp"

#include <utility>

#include "app/player_session.hpp"
#include "app/settings.hpp"
#include "page/page_scripts.hpp"
#include "platform/path.hpp"
#include "platform/text_format.hpp"
#include "player/fallback_page.hpp"

namespace zkm
{
namespace
{

constexpr int kMinimumWidth = 900;
constexpr int kMinimumHeight = 640;

bool failedHresult(std::uint32_t hr)
{
    return (hr & 0x80000000u) != 0;
}

// Steps 3 to 12. `window` is filled at step 5, which also arms the close request of the teardown.
void runSteps(StartupPlatform& platform, std::unique_ptr<MainWindow>& window)
{
    // 3. The data folder, with every missing parent. The engine writes into it; we never do.
    std::string dataFolder = dataFolderPath(platform.environmentVariable("LOCALAPPDATA"));
    if (!platform.createFolders(dataFolder))
    {
        platform.message(kDataFolderNotice.text, kDataFolderNotice.kind);
        return;
    }

    // 4. The WebView2 runtime. Whatever the answer, without a runtime there is nothing more to do.
    if (platform.checkRuntime() == RuntimeStatus::Absent)
    {
        if (platform.message(kRuntimeQuestion.text, kRuntimeQuestion.kind))
            (void)platform.openExternal(settings::kDownloadPage);
        return;
    }

    // 5 and 6. The main window with its engine; from here on teardown begins with a close request. The
    // probe starts as soon as the engine has been asked for: the two take their time side by side, and
    // the probe's outcome is collected at step 11.
    WindowSettings windowSettings = mainWindowSettings(joinPath(dataFolder, settings::kEngineDataFolderName));
    std::shared_ptr<const ProbeOutcome> probe;
    window =
        platform.openMainWindow(windowSettings, [&] { probe = platform.startProbe(settings::kPlayerUrl); });
    if (!window)
    {
        platform.message(kWindowFailureNotice.text, kWindowFailureNotice.kind);
        return;
    }

    // 7 and 8.
    window->setMinimumSize(kMinimumWidth, kMinimumHeight);
    window->setTitle(settings::kWindowTitle);

    // 9. The bridge function; the page scripts run in every document created from now on. A page's
    // request for a new window goes the same way: to the browser, never to a window of the engine.
    HostFunction openFromPage = [&platform](const std::string& url) { return platform.openExternal(url); };
    window->registerPageFunction(settings::kBridgeFunctionName, openFromPage);
    window->handNewWindowsTo(openFromPage);

    // 10. The link interception, after the bridge it calls; the engine runs the document scripts in the
    // order they were added: transport (added while the window opened), bridge, link interception.
    window->addDocumentScript(linkInterceptionScript(settings::kPlayerOrigin, settings::kPlayerPathPrefix,
                                                     settings::kBridgeFunctionName));

    // 11 and 12. A close during the wait for the probe ends the program as a close in the loop does:
    // nothing is navigated, and the loop has nothing left to wait for.
    if (!probe) // a window opened without telling that its engine was requested
        probe = platform.startProbe(settings::kPlayerUrl);
    if (showPlayer(*window, *probe))
    {
        // The session: the fallback page probes again until the player answers, a new engine after a
        // failure shows what a new probe finds, and the network's changes hasten the next probe.
        PlayerSession session(
            *window, [&platform] { return platform.startProbe(settings::kPlayerUrl); }, platform.clock(),
            firstReprobeStep(platform.environmentVariable("ZKM_REPROBE_FIRST_SECONDS")));
        window->onEngineRestart([&session] { session.engineRestarted(); });
        window->onConnectivityChange([&session] { session.connectivityChanged(); });
        // The update check follows the pages the session shows; it ends with the loop.
        std::unique_ptr<UpdateSession> updates = platform.startUpdates(*window);
        if (updates)
            session.onPageShown([&updates](bool player) { updates->pageShown(player); });
        session.started(*probe->get() == true);
        window->runLoop();
    }
    // The engine kept failing: the window is gone, and the listener learns why. The status stays 0.
    if (window->engineGaveUp())
    {
        window->destroyNow();
        platform.message(kEngineFailingNotice.text, kEngineFailingNotice.kind);
        return;
    }
    // The listener closed the window: a staged update is applied now, after the window is gone.
    platform.windowClosed();
}

} // namespace

std::string dataFolderPath(const std::optional<std::string>& localAppData)
{
    return joinPath(localAppData.value_or(""), settings::kDataFolderName);
}

WindowSettings mainWindowSettings(std::string engineDataFolder)
{
    return WindowSettings{
        .title = std::string(settings::kProductName),
        .width = 1366,
        .height = 850,
        .centre = true,
        .focusOnActivation = true,
        .developerMode = false,
        .engineDataFolder = std::move(engineDataFolder),
        .iconResource = 1,
        .pageOrigin = std::string(settings::kPlayerOrigin),
    };
}

bool showPlayer(MainWindow& window, const ProbeOutcome& probe)
{
    // The wait sleeps until a message comes: the delivery posts one (an empty action) to wake it. The
    // watch ends with this function, before the window can go.
    ProbeOutcome::Watch watch = probe.whenDelivered([&window] { window.post([] {}); });
    if (!window.waitUntil([&] { return probe.get().has_value(); }))
        return false;
    // The configured URL, not wherever a redirect chain ended: the engine follows redirects itself.
    if (*probe.get())
        window.navigate(settings::kPlayerUrl);
    else
        window.navigateToString(fallbackPage(settings::kPlayerUrl));
    return true;
}

int runStartup(StartupPlatform& platform)
{
    // 1. This thread is the UI thread for the life of the process.
    std::uint32_t hr = platform.initialiseCom();
    if (failedHresult(hr))
        platform.diagnostic("Warning: CoInitializeEx call failed: E=" + hex8(hr));

    // 2. The failure guard: an exception from any later step ends the sequence with the teardown
    // armed so far and the start-up failure notice.
    std::unique_ptr<MainWindow> window;
    bool failed = false;
    try
    {
        runSteps(platform, window);
    }
    catch (...)
    {
        failed = true;
    }

    // 13. Teardown in reverse order: the close request (no effect once the window is gone), then the guard.
    // Before the failure notice the window goes at once: a close still to be delivered would end the
    // notice's own message loop before the user had read it.
    try
    {
        if (window && failed)
            window->destroyNow();
        else if (window)
            window->requestClose();
    }
    catch (...)
    {
        failed = true;
    }
    if (failed)
    {
        try
        {
            platform.message(kStartupFailureNotice.text, kStartupFailureNotice.kind);
        }
        catch (...)
        {
        }
    }
    return 0;
}

} // namespace zkm
