// What the system's proxy configuration says for one URL, in the forms Windows writes it: a proxy list
// ("host:port", "http=host:port;https=host:port", ...; empty: direct) and its bypass list
// ("*.example.org;<local>"). Read on Windows by platform/http/; chosen from by player/proxy.
#pragma once

#include <expected>
#include <string>

namespace zkm
{

struct SystemProxyAnswer
{
    std::string proxies;
    std::string bypass;
};

// Why the system's settings gave no answer: the time ran out, or the lookup could not even start.
enum class SystemProxyMiss
{
    TimeLimit, // no answer within the time given (the lookup is left to end on its own)
    NotRun,    // no thread, or no memory, could be had for the lookup
};

using SystemProxyResult = std::expected<SystemProxyAnswer, SystemProxyMiss>;

} // namespace zkm
