// The update check as a work item of the system's thread pool: it owns copies of what it needs and a
// share of the run, and nothing of the UI thread's, so a check that outlives the window finishes within
// its own limits touching nothing that is gone, or ends with the process.
#include <windows.h>

#include "platform/http/winhttp_system_proxy.hpp"
#include "platform/http/winhttp_transport.hpp"
#include "platform/win32/environment.hpp"
#include "platform/win32/work_item.hpp"
#include "player/proxy.hpp"
#include "update/background_check.hpp"
#include "update/download.hpp"
#include "update/staging_win.hpp"
#include "update/version.hpp"

namespace zkm
{
namespace
{

UpdateCheckResult checkHere(const std::string& folderUrl, const std::string& dataFolder,
                            const FixedFileVersion& running)
{
    UpdateCheckResult result;
    try
    {
        // Nothing is asked of the network before the program knows its own signer: an unsigned program
        // has nothing to compare a download's with.
        Result<SignerIdentity> program = update::programSigner();
        if (!program)
        {
            result.programUnsigned = true;
            return result;
        }
        const std::wstring folder = update::updateFolder(dataFolder);
        // A staged update that this program's version has caught up with (it was installed) goes; one
        // still to be installed is not fetched again. Its file is let go at once: a newer download
        // replaces it.
        std::optional<UpdateManifest> stagedManifest;
        {
            Result<std::optional<update::StagedUpdate>> staged =
                update::openStagedUpdate(folder, *program, running);
            if (!staged)
                result.outcome.lines.push_back(updateLine(staged.error().message));
            else if (*staged)
                stagedManifest = (*staged)->manifest;
        }

        http::WinHttpTransport transport;
        SteadyClock clock;
        // The probe's route: the proxy variables first; without one, the system's settings.
        ProxyEnvironment proxies = processProxyEnvironment(win32::environmentVariable);
        proxies.system = http::systemProxyFor;
        UpdateCheckPorts ports;
        ports.download = [&](std::string_view url, std::chrono::milliseconds limit, std::uint64_t bytes) {
            return downloadUpdateFile(url, transport, proxies, clock, limit, bytes);
        };
        ports.stage = [&](const std::string& bytes, const UpdateManifest& manifest) {
            return update::stageInstaller(bytes, manifest, folder, *program, running);
        };
        UpdateCheckOutcome outcome = runUpdateCheck(ports, folderUrl, running, stagedManifest);
        result.outcome.lines.insert(result.outcome.lines.end(), outcome.lines.begin(), outcome.lines.end());
        result.outcome.staged = outcome.staged;
    }
    catch (...)
    {
        // Nothing may leave the work item.
        result.outcome.lines.push_back(updateLine("the check failed unexpectedly"));
    }
    return result;
}

void deliver(UpdateCheckRun& run, UpdateCheckResult result) noexcept
{
    try
    {
        run.deliver(std::move(result));
    }
    catch (...)
    {
    }
}

} // namespace

std::shared_ptr<UpdateCheckRun> startBackgroundUpdateCheck(std::string folderUrl, std::string dataFolder,
                                                           FixedFileVersion running)
{
    auto run = std::make_shared<UpdateCheckRun>();
    bool started = win32::runElsewhere(
        [folderUrl = std::move(folderUrl), dataFolder = std::move(dataFolder), running, run]() noexcept {
            UpdateCheckResult result;
            try
            {
                result = checkHere(folderUrl, dataFolder, running);
            }
            catch (...)
            {
            }
            deliver(*run, std::move(result));
        });
    if (!started)
    {
        UpdateCheckResult result;
        result.outcome.lines.push_back(updateLine("the check could not be started: no thread for it"));
        deliver(*run, std::move(result));
    }
    return run;
}

void applyStagedUpdate(const std::string& dataFolder, const FixedFileVersion& running,
                       const std::function<void(std::string_view)>& diagnostic)
{
    const std::wstring folder = update::updateFolder(dataFolder);
    // Most closes find nothing staged: one look at the folder, and nothing more is done.
    if (GetFileAttributesW((folder + L"\\staged.json").c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    Result<SignerIdentity> program = update::programSigner();
    if (!program)
        return;
    Result<std::optional<update::StagedUpdate>> staged = update::openStagedUpdate(folder, *program, running);
    if (!staged)
    {
        diagnostic(updateLine(staged.error().message));
        return;
    }
    if (!*staged)
        return;
    Result<> started = update::startStagedInstaller(**staged);
    if (!started)
    {
        diagnostic(updateLine(started.error().message));
        return;
    }
    diagnostic(updateLine("version " + (*staged)->manifest.versionText + " is being installed"));
    // Held open against writers until this process ends; the installer waits for that.
    static update::StagedUpdate held;
    held = std::move(**staged);
}

} // namespace zkm
