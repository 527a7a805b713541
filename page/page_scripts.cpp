// Each script file holds a function expression; the call with the settings as JSON string literals is
// appended here, so every setting is written once and nothing in it can break out of its literal.
#include "page/page_scripts.hpp"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "page/page_script_sources.hpp"

namespace zkm
{
namespace
{

std::string called(std::string_view function, std::initializer_list<std::string_view> arguments)
{
    std::string script(function);
    script += "(";
    bool first = true;
    for (std::string_view argument : arguments)
    {
        if (!first)
            script += ", ";
        first = false;
        script += jsonStringLiteral(argument);
    }
    script += ");\n";
    return script;
}

} // namespace

std::string jsonStringLiteral(std::string_view text)
{
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string messageTransportScript()
{
    return called(page_script_sources::kMessageTransport, {});
}

std::string bridgeScript(std::string_view functionName)
{
    return called(page_script_sources::kBridge, {functionName});
}

std::string mediaSessionScript(std::string_view pageOrigin)
{
    return called(page_script_sources::kMediaSession, {pageOrigin});
}

std::string linkInterceptionScript(std::string_view playerOrigin, std::string_view playerPathPrefix,
                                   std::string_view bridgeFunctionName)
{
    return called(page_script_sources::kLinkInterception,
                  {playerOrigin, playerPathPrefix, bridgeFunctionName});
}

} // namespace zkm
