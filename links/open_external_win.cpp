// openExternal with the real system: the process's environment, its folders and CreateProcessW.
#include <windows.h>

#include "links/open_external.hpp"
#include "platform/win32/environment.hpp"
#include "platform/win32/process.hpp"

namespace zkm
{
namespace
{

// Stateless: every override forwards straight to a win32 function, so nothing is cached between
// calls.
class WindowsOpenerPlatform final : public OpenerPlatform
{
  public:
    std::vector<std::string> environment() override
    {
        return win32::environmentBlock();
    }
    std::string systemFolder() override
    {
        return win32::systemFolder();
    }
    std::string windowsFolder() override
    {
        return win32::windowsFolder();
    }
    Result<> startProcess(const ProcessRequest& request) override
    {
        // The full path travels apart from the command line, whose first word is just the bare
        // program name.
        return win32::startDetached(request.application, request.commandLine, request.environment);
    }
};

} // namespace

Result<> openExternal(std::string_view text, HandOffLimit* limit)
{
    // A local is enough, since the call below uses the platform only until it returns.
    WindowsOpenerPlatform platform;
    // The platform argument selects the other overload, so this does not recurse; a null limit
    // passes through and means no throttling.
    return openExternal(text, platform, limit);
}

} // namespace zkm
