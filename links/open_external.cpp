// openExternal: accepts only a well-formed https URL with a host and no user information, and hands the
// URL composed from its parts (never the text as given) to "rundll32.exe url.dll,FileProtocolHandler".
#include "links/open_external.hpp"

#include "links/accepted_url.hpp"
#include "links/command_line.hpp"
#include "platform/ascii.hpp"
#include "platform/path.hpp"

namespace zkm
{
namespace
{

constexpr std::string_view kHandler = "rundll32.exe";
constexpr std::string_view kHandlerEntry = "url.dll,FileProtocolHandler";

} // namespace

std::optional<std::string> findVariable(const std::vector<std::string>& environment, std::string_view name)
{
    for (const std::string& entry : environment)
    {
        // Names may begin with "=" (the per-drive current directories), so look past the first byte.
        std::size_t equals = entry.find('=', 1);
        if (equals != std::string::npos &&
            equalsIgnoringAsciiCase(std::string_view(entry).substr(0, equals), name))
            return entry.substr(equals + 1);
    }
    return std::nullopt;
}

Result<> openExternal(std::string_view text, OpenerPlatform& platform, HandOffLimit* limit)
{
    std::optional<std::string> url = acceptedUrl(text);
    if (!url)
        return fail(std::string(kInvalidAddress));

    // The handler of the system folder, by its full path: never a program of the same name that "path",
    // PATHEXT or the current directory would find first (a download folder, a folder the user can write).
    std::string folder = platform.systemFolder();
    if (folder.empty())
        return fail("exec: \"" + std::string(kHandler) + "\": the system folder is unknown");
    if (limit != nullptr && !limit->allowsOneMore())
        return fail(std::string(kTooManyHandOffs));

    ProcessRequest request;
    request.application = joinPath(folder, kHandler);
    // The composed URL holds no space, quote, backslash or control character, so no argument here needs
    // quotes: the handler reads the rest of its command line as the URL, byte for byte.
    request.commandLine = commandLine({std::string(kHandler), std::string(kHandlerEntry), *url});
    request.environment = platform.environment();
    // Parts of Windows that the handler loads (the network stack among them) fail without SYSTEMROOT.
    if (!findVariable(request.environment, "SYSTEMROOT"))
        request.environment.push_back("SYSTEMROOT=" + platform.windowsFolder());
    Result<> started = platform.startProcess(request);
    if (started && limit != nullptr)
        limit->count();
    return started;
}

} // namespace zkm
