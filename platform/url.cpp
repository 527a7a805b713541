// The URL parser accepts only what the opener can hand over safely and no more: the rules below are
// deliberately narrower than what browsers take, and every component is rebuilt by the serialiser
// rather than copied from the input.
#include "platform/url.hpp"

#include <cstddef>
#include <vector>

#include "platform/ascii.hpp"
#include "platform/ip_address.hpp"

namespace zkm
{
namespace
{

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(unsigned char c)
{
    return asciiHexValue(static_cast<char>(c)) >= 0;
}

bool isAlphanumeric(unsigned char c)
{
    return isAsciiLetter(static_cast<char>(c)) || isDigit(c);
}

bool isOneOf(unsigned char c, std::string_view set)
{
    return c != 0 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

bool isValidEscapeAt(std::string_view text, std::size_t i)
{
    return i + 2 < text.size() && isHexDigit(static_cast<unsigned char>(text[i + 1])) &&
           isHexDigit(static_cast<unsigned char>(text[i + 2]));
}

// Every "%" begins a valid escape.
bool escapesAreValid(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%')
        {
            if (!isValidEscapeAt(text, i))
                return false;
            i += 2;
        }
    }
    return true;
}

// Decodes a text whose escapes are known to be valid.
std::string decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%')
        {
            int value = asciiHexValue(text[i + 1]) * 16 + asciiHexValue(text[i + 2]);
            out.push_back(static_cast<char>(value));
            i += 2;
        }
        else
        {
            out.push_back(text[i]);
        }
    }
    return out;
}

void appendEscaped(std::string& out, unsigned char c)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
}

// Every byte outside letters, digits and `keep` written as an escape.
std::string escape(std::string_view text, std::string_view keep)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
    {
        auto c = static_cast<unsigned char>(ch);
        if (isAlphanumeric(c) || isOneOf(c, keep))
            out.push_back(ch);
        else
            appendEscaped(out, c);
    }
    return out;
}

// Letters, digits, `allowed` and valid escapes only.
bool holdsOnly(std::string_view text, std::string_view allowed)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%')
        {
            if (!isValidEscapeAt(text, i))
                return false;
            i += 2;
        }
        else if (!isAlphanumeric(c) && !isOneOf(c, allowed))
        {
            return false;
        }
    }
    return true;
}

// The characters RFC 3986 allows as themselves in each component (besides letters, digits and
// percent-escapes); the serialiser writes nothing else, so a composed URL never holds a space, a quote,
// a backslash or a control character.
constexpr std::string_view kUserInfoCharacters = "-._:~!$&'()*+,;=@";
constexpr std::string_view kHostCharacters = "!$&'()*+,-.:;=[]_~";
constexpr std::string_view kPathAsWritten = "-._~!$&'()*+,;=:@/";
constexpr std::string_view kPathEscapeKeeps = "-._~$&+,/:;=@";
constexpr std::string_view kQueryCharacters = "-._~!$&'()*+,;=:@/?";
constexpr std::string_view kFragmentAsWritten = "-._~!$&'()*+,;=:@/?";
constexpr std::string_view kFragmentEscapeKeeps = "-._~!$&()*+,/:;=?@";
constexpr std::string_view kUserInfoEscapeKeeps = "-._~!$&'()*+,;=:";

// The query keeps what it may hold as written, valid escapes included, since decoding it would change
// its meaning ("%26" is not "&"); every other byte is escaped, a "%" that begins no valid escape too.
std::string escapeQuery(std::string_view query)
{
    std::string out;
    out.reserve(query.size());
    for (std::size_t i = 0; i < query.size(); ++i)
    {
        auto c = static_cast<unsigned char>(query[i]);
        if (c == '%' && isValidEscapeAt(query, i))
        {
            out.append(query.substr(i, 3));
            i += 2;
        }
        else if (isAlphanumeric(c) || isOneOf(c, kQueryCharacters))
            out.push_back(query[i]);
        else
            appendEscaped(out, c);
    }
    return out;
}

// RFC 6874 zone identifier, decoded: unreserved characters and what escapes may encode in a host.
bool isZone(std::string_view zone)
{
    if (zone.empty())
        return false;
    for (char ch : zone)
    {
        auto c = static_cast<unsigned char>(ch);
        if (!isAlphanumeric(c) && !isOneOf(c, "-._~%") && c < 0x80)
            return false;
    }
    return true;
}

bool isDigits(std::string_view text)
{
    for (char c : text)
    {
        if (!isDigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The host and port as written: checked, then decoded. Escapes may stand only for bytes that could not
// be written as themselves (0x80 to 0xFF) or for "%" itself, so no escape can smuggle in a delimiter.
std::optional<std::string> parseHost(std::string_view raw)
{
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        auto c = static_cast<unsigned char>(raw[i]);
        if (c == '%')
        {
            if (!isValidEscapeAt(raw, i))
                return std::nullopt;
            int value = asciiHexValue(raw[i + 1]) * 16 + asciiHexValue(raw[i + 2]);
            if (value < 0x80 && value != '%')
                return std::nullopt;
            i += 2;
        }
        else if (c == '[' && i != 0)
        {
            return std::nullopt;
        }
        else if (!isAlphanumeric(c) && !isOneOf(c, kHostCharacters) && c < 0x80)
        {
            return std::nullopt;
        }
    }
    std::string host = decode(raw);

    if (!host.empty() && host[0] == '[')
    {
        std::size_t close = host.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        std::string_view after = std::string_view(host).substr(close + 1);
        if (!after.empty() && (after[0] != ':' || !isDigits(after.substr(1))))
            return std::nullopt;
        std::string_view literal = std::string_view(host).substr(1, close - 1);
        std::size_t percent = literal.find('%');
        if (!parseIpv6(literal.substr(0, percent)))
            return std::nullopt;
        // A decoded "%" can only have been written "%25", the zone's mark (RFC 6874).
        if (percent != std::string_view::npos && !isZone(literal.substr(percent + 1)))
            return std::nullopt;
        return host;
    }

    // Brackets belong to an IP literal only.
    if (host.find(']') != std::string::npos)
        return std::nullopt;
    std::size_t colon = host.find(':');
    if (colon != std::string::npos && !isDigits(std::string_view(host).substr(colon + 1)))
        return std::nullopt;
    return host;
}

} // namespace

std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && isValidEscapeAt(text, i))
        {
            out += decode(text.substr(i, 3));
            i += 2;
        }
        else
        {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<Url> parseUrl(std::string_view text)
{
    Url url;

    std::size_t hash = text.find('#');
    std::string_view rest = text.substr(0, hash);
    if (hash != std::string_view::npos)
    {
        std::string_view fragment = text.substr(hash + 1);
        if (!escapesAreValid(fragment))
            return std::nullopt;
        url.rawFragment = fragment;
        url.fragment = decode(fragment);
    }

    for (char c : rest)
    {
        if (isControl(static_cast<unsigned char>(c)))
            return std::nullopt;
    }

    // Without a valid scheme before the first ":" the text is relative (or malformed): refused.
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(rest[0]))
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
    {
        auto c = static_cast<unsigned char>(rest[i]);
        if (!isAlphanumeric(c) && !isOneOf(c, "+-."))
            return std::nullopt;
        url.scheme.push_back(asciiLower(static_cast<char>(c)));
    }
    rest = rest.substr(colon + 1);

    std::size_t question = rest.find('?');
    if (question != std::string_view::npos)
    {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    if (rest.substr(0, 2) == "//")
    {
        url.hasAuthority = true;
        rest = rest.substr(2);
        std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

        std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos)
        {
            std::string_view userInfo = authority.substr(0, at);
            if (!holdsOnly(userInfo, kUserInfoCharacters))
                return std::nullopt;
            url.userInfo = decode(userInfo);
            url.rawUserInfo = std::string(userInfo);
            authority = authority.substr(at + 1);
        }
        std::optional<std::string> host = parseHost(authority);
        if (!host)
            return std::nullopt;
        url.host = std::move(*host);
    }

    if (!escapesAreValid(rest))
        return std::nullopt;
    url.rawPath = rest;
    url.path = decode(rest);
    return url;
}

std::string serialise(const Url& url)
{
    std::string out = url.scheme;
    out += ':';
    if (url.hasAuthority)
    {
        out += "//";
        if (url.userInfo)
        {
            out += escape(*url.userInfo, kUserInfoEscapeKeeps);
            out += '@';
        }
        out += escape(url.host, kHostCharacters);
    }
    // A path or fragment already written in safe characters keeps its escapes as they were (letter
    // case included); anything else is re-escaped from its decoded form.
    if (holdsOnly(url.rawPath, kPathAsWritten) && decode(url.rawPath) == url.path)
        out += url.rawPath;
    else
        out += escape(url.path, kPathEscapeKeeps);
    if (url.query)
    {
        out += '?';
        out += escapeQuery(*url.query);
    }
    if (!url.fragment.empty())
    {
        out += '#';
        if (holdsOnly(url.rawFragment, kFragmentAsWritten) && decode(url.rawFragment) == url.fragment)
            out += url.rawFragment;
        else
            out += escape(url.fragment, kFragmentEscapeKeeps);
    }
    return out;
}

std::string hostName(const Url& url)
{
    std::string_view name = url.host;
    std::size_t colon = name.rfind(':');
    if (colon != std::string_view::npos && isDigits(name.substr(colon + 1)))
        name = name.substr(0, colon);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    return std::string(name);
}

std::optional<HostPort> splitHostPort(std::string_view authority)
{
    HostPort result;
    std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos)
    {
        result.host = std::string(authority);
        return result;
    }
    result.host = std::string(authority.substr(0, colon));
    std::string_view digits = authority.substr(colon + 1);
    if (digits.empty())
        return result;
    if (digits.size() > 5 || !isDigits(digits))
        return std::nullopt;
    unsigned port = 0;
    for (char c : digits)
        port = port * 10 + static_cast<unsigned>(c - '0');
    if (port == 0 || port > 65535)
        return std::nullopt;
    result.port = static_cast<std::uint16_t>(port);
    return result;
}

std::optional<HostPort> hostAndPort(const Url& url)
{
    return splitHostPort(url.host);
}

// Reference resolution works on the components as written: nothing is decoded or re-escaped.
namespace
{

struct Reference
{
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// The split of RFC 3986, appendix B, refusing control characters and a first segment whose ":"
// does not end a valid scheme (section 4.2).
std::optional<Reference> splitReference(std::string_view text)
{
    for (char c : text)
    {
        if (isControl(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    Reference ref;
    std::size_t end = text.find_first_of(":/?#");
    if (end != std::string_view::npos && text[end] == ':')
    {
        std::string_view scheme = text.substr(0, end);
        if (scheme.empty() || !isAsciiLetter(scheme[0]))
            return std::nullopt;
        for (char c : scheme)
        {
            if (!isAlphanumeric(static_cast<unsigned char>(c)) &&
                !isOneOf(static_cast<unsigned char>(c), "+-."))
                return std::nullopt;
        }
        ref.scheme = scheme;
        text = text.substr(end + 1);
    }
    std::size_t hash = text.find('#');
    if (hash != std::string_view::npos)
    {
        ref.fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    std::size_t question = text.find('?');
    if (question != std::string_view::npos)
    {
        ref.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    if (text.substr(0, 2) == "//")
    {
        std::size_t slash = text.find('/', 2);
        ref.authority = text.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    ref.path = text;
    return ref;
}

// Section 5.2.4.
std::string removeDotSegments(std::string_view input)
{
    std::vector<std::string_view> output;
    while (!input.empty())
    {
        if (input.substr(0, 3) == "../")
            input.remove_prefix(3);
        else if (input.substr(0, 2) == "./")
            input.remove_prefix(2);
        else if (input.substr(0, 3) == "/./")
            input.remove_prefix(2);
        else if (input == "/.")
            input = "/";
        else if (input.substr(0, 4) == "/../")
        {
            input.remove_prefix(3);
            if (!output.empty())
                output.pop_back();
        }
        else if (input == "/..")
        {
            input = "/";
            if (!output.empty())
                output.pop_back();
        }
        else if (input == "." || input == "..")
            input = {};
        else
        {
            std::size_t next = input.find('/', 1);
            output.push_back(input.substr(0, next));
            input = next == std::string_view::npos ? std::string_view() : input.substr(next);
        }
    }
    std::string out;
    for (std::string_view segment : output)
        out += segment;
    return out;
}

// Section 5.2.3.
std::string merge(const Reference& base, std::string_view path)
{
    std::string merged;
    if (base.authority && base.path.empty())
        merged = "/";
    else if (std::size_t slash = base.path.rfind('/'); slash != std::string_view::npos)
        merged = base.path.substr(0, slash + 1);
    merged += path;
    return merged;
}

} // namespace

std::optional<std::string> resolveReference(std::string_view baseText, std::string_view referenceText)
{
    std::optional<Reference> base = splitReference(baseText);
    std::optional<Reference> ref = splitReference(referenceText);
    if (!base || !ref || !base->scheme)
        return std::nullopt;

    // Section 5.2.2, strict: a reference with a scheme is absolute even when the scheme is the base's.
    std::string_view scheme;
    std::optional<std::string_view> authority;
    std::string path;
    std::optional<std::string_view> query;
    if (ref->scheme)
    {
        scheme = *ref->scheme;
        authority = ref->authority;
        path = removeDotSegments(ref->path);
        query = ref->query;
    }
    else
    {
        scheme = *base->scheme;
        if (ref->authority)
        {
            authority = ref->authority;
            path = removeDotSegments(ref->path);
            query = ref->query;
        }
        else
        {
            authority = base->authority;
            if (ref->path.empty())
            {
                // The base's path too is taken without its dot segments (section 6.2.2.3), so that no
                // target keeps any.
                path = removeDotSegments(base->path);
                query = ref->query ? ref->query : base->query;
            }
            else
            {
                path =
                    removeDotSegments(ref->path[0] == '/' ? std::string(ref->path) : merge(*base, ref->path));
                query = ref->query;
            }
        }
    }

    // Without an authority, a path that now begins with "//" would read back as one (RFC 3986 leaves
    // this to the caller): such a target is refused rather than sent to another host.
    if (!authority && path.substr(0, 2) == "//")
        return std::nullopt;

    // Section 5.3.
    std::string out(scheme);
    out += ':';
    if (authority)
    {
        out += "//";
        out += *authority;
    }
    out += path;
    if (query)
    {
        out += '?';
        out += *query;
    }
    if (ref->fragment)
    {
        out += '#';
        out += *ref->fragment;
    }
    return out;
}

} // namespace zkm
