// The deployment check: runs the program's probe against the player URL and explains, in plain words,
// what the program would show and why. Portable; each system's main() brings its transport.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_exchange.hpp"
#include "player/probe.hpp"
#include "player/proxy.hpp"
#include "update/manifest.hpp"
#include "update/signer.hpp"

namespace zkm::check
{

enum class Exit
{
    Player = 0,   // the program would show the player
    Guidance = 1, // the program would show the installation guidance page
    Usage = 2,
};

struct System
{
    HttpTransport& transport;
    EnvironmentReader environment;
    std::string_view transportName;     // "WinHTTP", "libcurl 7.88.1 (OpenSSL ...)"
    std::string_view trustedRoots;      // where the server certificate is checked
    SystemProxyLookup systemProxy = {}; // the system's proxy settings, where the program uses them
    // Whose signature an installer (its bytes) carries compared with this check's own, which the release
    // signs with the program's certificate; empty where Windows' signature check is not at hand.
    std::function<Result<SignerMatch>(const std::string& installer)> installerSigner = {};
};

// The published update, as the program would find it once it shows the player: the manifest beside the
// player, and whether the installer agrees with it (size, SHA-256, signer).
struct UpdateReport
{
    std::string manifestUrl;
    std::optional<UpdateManifest> manifest;
    std::string installerUrl;
    std::optional<std::string> problem; // what keeps the program from installing it, or from reading it
    std::optional<Result<SignerMatch>> signer; // nullopt: not checked by this build
};

// Reads the manifest for the player URL and downloads the installer it names, as the program does.
UpdateReport checkUpdate(std::string_view playerUrl, const ProxyEnvironment& proxies, System& system);

// What the system's proxy settings answered for one address during the probe.
struct SystemProxyRecord
{
    std::string url;
    SystemProxyAnswer answer;
};

// Where the probe's proxies came from, for the explanations: the settings, the variable read for each
// scheme (the upper-case one unless only the lower-case one is set), and every answer of the system.
struct ProxySources
{
    ProxyEnvironment environment;
    std::string httpsVariable = "HTTPS_PROXY";
    std::string httpVariable = "HTTP_PROXY";
    std::vector<SystemProxyRecord> systemAnswers;
};

struct Outcome
{
    Exit exit;
    std::string out; // standard output
    std::string err; // standard error
};

// `arguments` without the program's name. `configuredHost` is the player host the program was built for.
Outcome run(const std::vector<std::string>& arguments, std::string_view configuredHost, System& system);

// The player URL for a host given on the command line: lower-case letters, digits, "-" and "." in
// labels, and an IPv4 address only in dotted-decimal form, as the build setting accepts; nullopt for
// anything else.
std::optional<std::string> playerUrlFor(std::string_view host);

// A proxy setting fit to print, composed from its parsed parts: scheme, user name, "***" for a
// password, host and port. Nullopt when the value cannot be read, since it might then hold a password
// in a place we cannot find.
std::optional<std::string> shownProxySetting(std::string_view value);

// The system's proxy list fit to print, rebuilt from its entries as the probe reads them, separated by
// ";": every user information is "***", and an entry that cannot be read is "(unreadable)".
std::string shownSystemProxyList(std::string_view list);

// One sentence: what the program would show, and why. Texts that came from elsewhere (servers,
// transports, the system) must have been cleaned of passwords first, as text() and json() do.
std::string explanation(const ProbeReport& report, const ProxySources& proxies = {});
std::string text(const ProbeReport& report, std::string_view url, const ProxySources& proxies,
                 const System& system, const std::optional<UpdateReport>& update = std::nullopt);
std::string json(const ProbeReport& report, std::string_view url, const ProxySources& proxies,
                 const System& system, const std::optional<UpdateReport>& update = std::nullopt);

} // namespace zkm::check
