// The program's page scripts and bridge host side, served to the Node tests that run the scripts in
// Node and in Chromium without the Windows program.
//   bridge_host scripts   prints {"transport", "bridge", "media", "links", "playerOrigin",
//                         "playerPathPrefix", "playerUrl", "fallbackPage"}
//   bridge_host serve     reads one JSON value per line: a web message's text, or null for a message that
//                         is not a string; answers each with one line {"diagnostic", "echo", "settle",
//                         "opened"}. Its zorvekOpenExternal accepts what the opener accepts and opens
//                         nothing.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/settings.hpp"
#include "links/accepted_url.hpp"
#include "links/open_external.hpp"
#include "page/bridge.hpp"
#include "page/page_scripts.hpp"
#include "player/fallback_page.hpp"

namespace
{

using Json = nlohmann::json;

std::string dump(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <class Text> Json optional(const std::optional<Text>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

int serve()
{
    std::vector<std::string> opened;
    zkm::PageBridge bridge([&opened](const std::string& name) -> std::optional<zkm::HostFunction> {
        if (name != zkm::settings::kBridgeFunctionName)
            return std::nullopt;
        return [&opened](const std::string& url) -> zkm::Result<> {
            // The opener's own acceptance; only the start of the URL handler is left out.
            std::optional<std::string> accepted = zkm::acceptedUrl(url);
            if (!accepted)
                return zkm::fail(std::string(zkm::kInvalidAddress));
            opened.push_back(*accepted);
            return {};
        };
    });
    std::string line;
    while (std::getline(std::cin, line))
    {
        Json message = Json::parse(line);
        opened.clear();
        std::optional<std::string> text;
        if (message.is_string())
            text = message.get<std::string>();
        zkm::MessageHandling handling = bridge.receive(text);
        Json answer = {
            {"diagnostic", optional(handling.diagnostic)},
            {"echo", optional(handling.echo)},
            {"settle", handling.settle ? Json(*bridge.settleScript(*handling.settle)) : Json(nullptr)},
            {"opened", opened},
        };
        std::cout << dump(answer) << std::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve")
        return serve();
    if (command != "scripts")
    {
        std::cerr << "usage: bridge_host scripts|serve\n";
        return 2;
    }
    namespace s = zkm::settings;
    Json scripts = {
        {"transport", zkm::messageTransportScript()},
        {"bridge", zkm::bridgeScript(s::kBridgeFunctionName)},
        {"media", zkm::mediaSessionScript(s::kPlayerOrigin)},
        {"links",
         zkm::linkInterceptionScript(s::kPlayerOrigin, s::kPlayerPathPrefix, s::kBridgeFunctionName)},
        {"playerOrigin", s::kPlayerOrigin},
        {"playerPathPrefix", s::kPlayerPathPrefix},
        {"playerUrl", s::kPlayerUrl},
        {"fallbackPage", zkm::fallbackPage(s::kPlayerUrl)},
    };
    std::cout << dump(scripts) << std::endl;
    return 0;
}
