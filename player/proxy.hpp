// Which proxy, if any, carries a request: the proxy variables first, else the system's settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_exchange.hpp"
#include "platform/result.hpp"
#include "platform/system_proxy.hpp"

namespace zkm
{

// The system's answer for `url`, within `timeLimit`, or why none came. Nothing configured, or a
// configuration that fails, answers "direct" (an empty answer).
using SystemProxyLookup =
    std::function<SystemProxyResult(std::string_view url, std::chrono::milliseconds timeLimit)>;

// One way to send a request: through a proxy, or straight to the host (nullopt).
using Route = std::optional<ProxyServer>;

// The variables as read, the upper-case name winning over the lower-case one when set and non-empty,
// and where to ask when no variable names a proxy for a request's scheme (none: direct).
struct ProxyEnvironment
{
    std::string httpsProxy;
    std::string httpProxy;
    std::string noProxy;
    SystemProxyLookup system = {};
};

using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

ProxyEnvironment readProxyEnvironment(const EnvironmentReader& variable);

// The environment of the first call, for the life of the process.
const ProxyEnvironment& processProxyEnvironment(const EnvironmentReader& variable);

// True when `host` (as in a URL) is reached without a proxy: localhost, a loopback address, or a match
// in the bypass list (host names, domain suffixes, IP addresses, CIDR ranges, "*").
bool reachedDirectly(std::string_view noProxy, std::string_view host);

// The route that the variables give a request to `scheme`://`host`: direct for a local host or one in the
// bypass list, else the proxy of the scheme's variable; nullopt when no variable names one, so that the
// system's settings decide. A proxy value that cannot be read fails, so the request fails rather than
// going around the proxy the user set.
Result<std::optional<Route>> variableRoute(const ProxyEnvironment& environment, std::string_view scheme,
                                           std::string_view host);

// The entries of one of the system's lists, split as Windows writes them: ";", "," and white space.
std::vector<std::string_view> systemListEntries(std::string_view list);

// The routes that the system's answer gives a request to `scheme`://`host`:`port`, in the order to try
// them (the next when a proxy cannot be reached); never empty. Fails when no entry can carry it.
Result<std::vector<Route>> systemRoutes(const SystemProxyAnswer& answer, std::string_view scheme,
                                        std::string_view host, std::uint16_t port);

} // namespace zkm
