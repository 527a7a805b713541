// What the system's proxy configuration says for one URL, in the forms Windows writes it: a proxy list
// ("host:port", "http=host:port;https=host:port", ...; empty: direct) and its bypass list
// ("*.example.org;<local>"). Read on Windows by platform/http/; chosen from by player/proxy.
#pragma once

#include <string>

namespace zkm
{

struct SystemProxyAnswer
{
    std::string proxies;
    std::string bypass;
};

} // namespace zkm
