// Which proxy, if any, carries a request: the proxy variables first, else the system's settings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_exchange.hpp"
#include "platform/result.hpp"
#include "platform/system_proxy.hpp"

namespace zkm
{

using SystemProxyLookup = std::function<SystemProxyAnswer(std::string_view url)>;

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

// The proxy for a request to `url` (`scheme`://`host`...); nullopt: direct. The variable of the
// scheme wins; without one the system is asked. A proxy value that cannot be read fails, so the
// request fails rather than going around the proxy the user set.
Result<std::optional<ProxyServer>> proxyFor(const ProxyEnvironment& environment, std::string_view scheme,
                                            std::string_view host, std::string_view url = {});

// The proxy that the system's answer names for a request to `scheme`://`host`; nullopt: direct.
Result<std::optional<ProxyServer>> systemProxyChoice(const SystemProxyAnswer& answer, std::string_view scheme,
                                                     std::string_view host);

} // namespace zkm
