// openExternal: accepts only a well-formed https URL with a host and no user information, and hands the
// URL composed from its parts (never the text as given) to "rundll32.exe url.dll,FileProtocolHandler".
#include "links/open_external.hpp"

#include "links/accepted_url.hpp"
#include "links/command_line.hpp"

namespace zkm
{
namespace
{

constexpr std::string_view kHandler = "rundll32.exe";
constexpr std::string_view kHandlerEntry = "url.dll,FileProtocolHandler";

} // namespace

Result<> openExternal(std::string_view text, OpenerPlatform& platform)
{
    std::optional<std::string> url = acceptedUrl(text);
    if (!url)
        return fail(std::string(kInvalidAddress));

    Result<std::string> program = lookupProgram(kHandler, platform);
    if (!program)
        return std::unexpected(program.error());

    ProcessRequest request;
    request.application = *program;
    // The bare name, as a user would type it: the handler does not need to know where it lies.
    request.commandLine = commandLine({std::string(kHandler), std::string(kHandlerEntry), *url});
    request.environment = platform.environment();
    // Parts of Windows that the handler loads (the network stack among them) fail without SYSTEMROOT.
    if (!findVariable(request.environment, "SYSTEMROOT"))
        request.environment.push_back("SYSTEMROOT=" + platform.windowsFolder());
    return platform.startProcess(request);
}

} // namespace zkm
