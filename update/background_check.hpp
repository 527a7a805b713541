// The update check started by the UI thread and run elsewhere (a work item of the system's thread pool,
// where the probe runs), and the staged update applied once the window has closed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/version_resource.hpp"
#include "update/check_run.hpp"

namespace zkm
{

// Checks `folderUrl` (ending in "/") for an update newer than `running` and stages it in
// `dataFolder`'s update folder. Returns at once; the result arrives within the downloads' limits.
std::shared_ptr<UpdateCheckRun> startBackgroundUpdateCheck(std::string folderUrl, std::string dataFolder,
                                                           FixedFileVersion running);

// After the window has closed: when an update is staged in `dataFolder`, checks it once more while
// holding it open against writers and starts it silently, told to wait for this process's end. The
// file stays open until the process ends. Failures go to `diagnostic`.
void applyStagedUpdate(const std::string& dataFolder, const FixedFileVersion& running,
                       const std::function<void(std::string_view)>& diagnostic);

} // namespace zkm
