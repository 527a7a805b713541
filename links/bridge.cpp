// Request decoding follows what pages actually send: member names in any letter case, unknown members
// ignored, missing ones left at their zero value. A failure stays with its one message.
#include "links/bridge.hpp"

#include "links/page_scripts.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace zkm
{
namespace
{

// Ordered, so that among members whose names match in letter case the last one in the text wins.
using Json = nlohmann::ordered_json;

// Decoder descriptions reach stderr and pages: long ones (a parse error quotes the token it stopped
// in, which can be megabytes long) are cut, at a character boundary.
constexpr std::size_t kMaxDescription = 300;

std::string description(const std::exception& error)
{
    std::string_view text = error.what();
    // nlohmann's "[json.exception.parse_error.101] " names its own exception class: not the reader's matter.
    if (text.starts_with("[json.exception.") && text.find("] ") != std::string_view::npos)
        text.remove_prefix(text.find("] ") + 2);
    if (text.size() <= kMaxDescription)
        return std::string(text);
    std::size_t end = kMaxDescription;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "...";
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at text[i], or -1.
long unicodeEscape(std::string_view text, std::size_t i)
{
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
        return -1;
    long value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k)
    {
        int digit = hexValue(text[k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// JSON.stringify writes a lone surrogate of a page's string as a "\uD800"-style escape, which the
// decoder refuses; the text is well-formed for the page, so it becomes U+FFFD here, as any UTF-16 to
// UTF-8 conversion of the program does. The same pass refuses nesting beyond kMaxRequestDepth.
// Anything else malformed is left for the decoder to describe.
Result<std::string> prepared(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size();)
    {
        char c = text[i];
        if (!inString)
        {
            if (c == '"')
                inString = true;
            else if (c == '[' || c == '{')
            {
                if (++depth > kMaxRequestDepth)
                    return fail("nesting deeper than " + std::to_string(kMaxRequestDepth) + " levels");
            }
            else if (c == ']' || c == '}')
                --depth;
            out += c;
            ++i;
            continue;
        }
        if (c == '"')
            inString = false;
        if (c != '\\' || i + 1 >= text.size())
        {
            out += c;
            ++i;
            continue;
        }
        long unit = unicodeEscape(text, i);
        if (unit < 0xD800 || unit > 0xDFFF)
        {
            // An ordinary escape: copied whole, so an escaped quote does not end the string.
            std::size_t length = unit < 0 ? 2 : 6;
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        long low = unit <= 0xDBFF ? unicodeEscape(text, i + 6) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF)
        {
            out.append(text.substr(i, 12));
            i += 12;
            continue;
        }
        out += "\\ufffd";
        i += 6;
    }
    return out;
}

bool isNamed(std::string_view key, std::string_view name)
{
    if (key.size() != name.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i)
    {
        char k = key[i];
        if (k >= 'A' && k <= 'Z')
            k = static_cast<char>(k - 'A' + 'a');
        if (k != name[i])
            return false;
    }
    return true;
}

Result<std::int64_t> decodeId(const Json& value)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned())
    {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail("id " + std::to_string(number) + " is out of the range of a 64-bit integer");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float())
        return fail("id " + value.dump() + " is not an integer");
    return fail(std::string("id must be a number, but is ") + value.type_name());
}

} // namespace

Result<PageRequest> decodeRequest(std::string_view text)
{
    auto input = prepared(text);
    if (!input)
        return std::unexpected(input.error());
    Json message;
    try
    {
        message = Json::parse(*input);
    }
    catch (const Json::exception& error)
    {
        return fail(description(error));
    }
    if (!message.is_object())
        return fail(std::string("a request must be an object, but is ") + message.type_name());

    PageRequest request;
    for (const auto& [key, value] : message.items())
    {
        if (value.is_null())
        {
            // null leaves the member at its zero value, as if it were missing.
        }
        else if (isNamed(key, "id"))
        {
            auto id = decodeId(value);
            if (!id)
                return std::unexpected(id.error());
            request.id = *id;
        }
        else if (isNamed(key, "method"))
        {
            if (!value.is_string())
                return fail(std::string("method must be a string, but is ") + value.type_name());
            request.method = value.get<std::string>();
        }
        else if (isNamed(key, "params"))
        {
            if (!value.is_array())
                return fail(std::string("params must be an array, but is ") + value.type_name());
            std::vector<std::string> params;
            params.reserve(value.size());
            for (const Json& param : value)
                params.push_back(param.dump());
            request.params = std::move(params);
        }
    }
    return request;
}

Result<std::string> decodeTextParameter(std::string_view json)
{
    try
    {
        Json value = Json::parse(json);
        if (value.is_null())
            return std::string();
        return value.get<std::string>();
    }
    catch (const Json::exception& error)
    {
        return fail(description(error));
    }
}

std::string settleScript(std::int64_t id, const Result<>& outcome)
{
    std::string entry = "window._rpc[" + std::to_string(id) + "]";
    std::string value = outcome ? "null" : jsonStringLiteral(outcome.error().message);
    std::string call = outcome ? ".resolve(" : ".reject(";
    return entry + call + value + ");" + entry + "=undefined;";
}

PageBridge::PageBridge(PageFunctionLookup lookup) : m_lookup(std::move(lookup))
{
}

MessageHandling PageBridge::receive(std::optional<std::string_view> text)
{
    MessageHandling handling;
    if (text)
        handling.echo = std::string(*text);

    auto request = decodeRequest(text.value_or(""));
    if (!request)
    {
        handling.diagnostic = "invalid RPC message: " + request.error().message;
        return handling;
    }

    Settle settle{.id = request->id, .outcome = {}, .document = m_document};
    // An unknown name is answered as a success, so that the call does not stay pending.
    std::optional<PageFunction> function = m_lookup(request->method);
    if (function && *function)
    {
        if (request->params.size() != 1)
            settle.outcome = fail("function arguments mismatch");
        else if (auto argument = decodeTextParameter(request->params.front()); !argument)
            settle.outcome = std::unexpected(argument.error());
        else
            settle.outcome = (*function)(*argument);
    }
    handling.settle = std::move(settle);
    return handling;
}

void PageBridge::newDocument()
{
    ++m_document;
}

std::optional<std::string> PageBridge::settleScript(const Settle& settle) const
{
    if (settle.document != m_document)
        return std::nullopt;
    return zkm::settleScript(settle.id, settle.outcome);
}

} // namespace zkm
