// The texts of the scripts that the engine runs in every document: the message transport, the bridge
// of one page function, the link interception and the Media Session notes, with their settings written in.
#pragma once

#include <string>
#include <string_view>

namespace zkm
{

// A text as a JSON string literal, also a valid JavaScript string literal. Bytes that are not valid
// UTF-8 become U+FFFD.
std::string jsonStringLiteral(std::string_view text);

std::string messageTransportScript();
std::string bridgeScript(std::string_view functionName);
// pageOrigin: the player's origin as the URL standard serialises it; the script is active only in a
// document of that origin.
std::string mediaSessionScript(std::string_view pageOrigin);
std::string linkInterceptionScript(std::string_view playerOrigin, std::string_view playerPathPrefix,
                                   std::string_view bridgeFunctionName);

} // namespace zkm
