// URL references (RFC 3986): a strict parser, the serialiser of the URLs we hand over, and reference
// resolution. Portable; kept free of Result<> so the fuzz target builds with any standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zkm
{

struct Url
{
    std::string scheme; // lower case
    bool hasAuthority = false;
    std::optional<std::string> userInfo;    // decoded; present whenever the authority holds an "@"
    std::optional<std::string> rawUserInfo; // as written: split it before decoding its parts
    std::string host;                 // decoded, with its ":" port if any; an IPv6 literal keeps its brackets
    std::string path;                 // decoded
    std::string rawPath;              // as written
    std::optional<std::string> query; // as written, never decoded; present (maybe empty) after any "?"
    std::string fragment;             // decoded; empty counts as none
    std::string rawFragment;          // as written
};

// Nullopt when `text` is not an absolute URL by our rules (relative references included).
std::optional<Url> parseUrl(std::string_view text);

// `text` with its valid escapes decoded; anything else is kept as written.
std::string percentDecoded(std::string_view text);

// The URL composed from its parts, every component escaped as it needs.
std::string serialise(const Url& url);

// The host without its port and without the brackets of an IPv6 literal.
std::string hostName(const Url& url);

struct HostPort
{
    std::string host;                  // an IPv6 address keeps its brackets
    std::optional<std::uint16_t> port; // none: the scheme's default
};

// "host:port" split, where the host may be a bracketed IPv6 address full of colons. Nullopt when a
// port is written that is not a number from 1 to 65535. "host:" has no port.
std::optional<HostPort> splitHostPort(std::string_view authority);

// The URL's host and port: splitHostPort over `url.host`.
std::optional<HostPort> hostAndPort(const Url& url);

// Resolves `reference` against the absolute URL `base` (RFC 3986, section 5.2, strict) and recomposes
// the target (section 5.3). Components are kept as written. Nullopt when `base` has no scheme, or
// either text holds a control character or a ":" in a first path segment that cannot be a scheme, or
// the target would have no authority and a path beginning with "//".
std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);

} // namespace zkm
