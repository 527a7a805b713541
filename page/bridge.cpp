// Request decoding follows what pages actually send: member names in any letter case, unknown members
// ignored, missing ones left at their zero value. A failure stays with its one message.
#include "page/bridge.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "page/page_scripts.hpp"
#include "platform/ascii.hpp"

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

// The code unit of a "\uXXXX" escape at text[i], or -1.
long unicodeEscape(std::string_view text, std::size_t i)
{
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
        return -1;
    long value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k)
    {
        int digit = asciiHexValue(text[k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// JSON.stringify writes a lone surrogate of a page's string as a "\uD800"-style escape, which the
// decoder refuses; the text is well-formed for the page, so it becomes U+FFFD here, as any UTF-16 to
// UTF-8 conversion of the program does. Most messages hold no escape at all: they are decoded in place,
// and only a text with a lone surrogate is copied.
std::optional<std::string> withoutLoneSurrogates(std::string_view text)
{
    std::optional<std::string> out;
    std::size_t copied = 0; // text before this offset is in `out` already
    for (std::size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i))
    {
        long unit = unicodeEscape(text, i);
        if (unit < 0xD800 || unit > 0xDFFF)
        {
            // An ordinary escape, skipped whole, so that "\\" does not start another one.
            i += unit < 0 ? 2 : 6;
            continue;
        }
        long low = unit <= 0xDBFF ? unicodeEscape(text, i + 6) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF)
        {
            i += 12;
            continue;
        }
        if (!out)
        {
            out.emplace();
            out->reserve(text.size());
        }
        out->append(text.substr(copied, i - copied));
        out->append("\\ufffd");
        i += 6;
        copied = i;
    }
    if (out)
        out->append(text.substr(std::min(copied, text.size())));
    return out;
}

// Reads a request in the parser's one pass over the text, building only what the request keeps: no
// document tree, no member table (a page can post hundreds of thousands of members, and every lookup in
// a table of them would cost as much again). Members are taken in the order of the text, so among names
// that match in letter case the last one wins; null leaves a member as it was.
class RequestReader final : public nlohmann::json_sax<Json>
{
  public:
    // The request, or the first reason it is not one: a parse error or nesting beyond the limit first,
    // then the first member of the wrong type.
    Result<PageRequest> result()
    {
        if (m_failure)
            return fail(*m_failure);
        if (m_mismatch)
            return fail(*m_mismatch);
        return std::move(m_request);
    }

    bool null() override
    {
        if (inParam())
            write("null");
        else
            member("null");
        return true;
    }
    bool boolean(bool value) override
    {
        if (inParam())
            write(value ? "true" : "false");
        else
            member("boolean");
        return true;
    }
    bool number_integer(std::int64_t value) override
    {
        if (inParam())
            write(std::to_string(value));
        else if (member("number") == Member::Id)
            m_request.id = value;
        return true;
    }
    bool number_unsigned(std::uint64_t value) override
    {
        if (inParam())
            write(std::to_string(value));
        else if (member("number") == Member::Id)
        {
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                mismatch("id " + std::to_string(value) + " is out of the range of a 64-bit integer");
            else
                m_request.id = static_cast<std::int64_t>(value);
        }
        return true;
    }
    bool number_float(double value, const std::string& token) override
    {
        if (inParam())
            write(token);
        else if (member("number") == Member::Id)
            mismatch("id " + Json(value).dump() + " is not an integer");
        return true;
    }
    bool string(std::string& value) override
    {
        if (inParam())
            write(jsonStringLiteral(value));
        else if (member("string") == Member::Method)
            m_request.method = std::move(value);
        return true;
    }
    bool binary(Json::binary_t&) override
    {
        return true; // JSON text holds none
    }
    bool key(std::string& name) override
    {
        if (m_depth == 1 && m_isObject)
            m_member = equalsIgnoringAsciiCase(name, "id")       ? Member::Id
                       : equalsIgnoringAsciiCase(name, "method") ? Member::Method
                       : equalsIgnoringAsciiCase(name, "params") ? Member::Params
                                                                 : Member::Other;
        else if (m_inParams && m_depth > 2)
        {
            separate();
            m_params.back() += jsonStringLiteral(name);
            m_params.back() += ':';
            m_afterKey = true;
        }
        return true;
    }
    bool start_object(std::size_t) override
    {
        if (m_depth == 0)
            m_isObject = true;
        else if (inParam())
            open('{');
        else
            member("object");
        return deeper();
    }
    bool start_array(std::size_t) override
    {
        if (inParam())
            open('[');
        else if (member("array") == Member::Params)
        {
            m_inParams = true;
            m_params.clear();
        }
        return deeper();
    }
    bool end_object() override
    {
        return close('}');
    }
    bool end_array() override
    {
        return close(']');
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        m_failure = description(error);
        return false;
    }

  private:
    enum class Member
    {
        None,
        Id,
        Method,
        Params,
        Other,
    };

    // A value inside the params array: part of one parameter's JSON text.
    bool inParam() const
    {
        return m_inParams && m_depth >= 2;
    }

    // A value outside the params array: the request itself, the value of one of its members, or a value
    // nested in a member that the request ignores. Returns the member whose value of this type it is;
    // a value of the wrong type for its member is a mismatch.
    Member member(const char* type)
    {
        if (m_depth == 0)
        {
            mismatch(std::string("a request must be an object, but is ") + type);
            return Member::None;
        }
        if (m_depth != 1 || !m_isObject)
            return Member::None;
        std::string_view kind = type;
        if (kind == "null")
            return Member::None; // as if the member were missing
        switch (m_member)
        {
        case Member::Id:
            if (kind != "number")
                mismatch(std::string("id must be a number, but is ") + type);
            break;
        case Member::Method:
            if (kind != "string")
                mismatch(std::string("method must be a string, but is ") + type);
            break;
        case Member::Params:
            if (kind != "array")
                mismatch(std::string("params must be an array, but is ") + type);
            break;
        default:
            break;
        }
        return m_member;
    }

    void mismatch(std::string text)
    {
        if (!m_mismatch)
            m_mismatch = std::move(text);
    }

    bool deeper()
    {
        if (++m_depth <= kMaxRequestDepth)
            return true;
        m_failure = "nesting deeper than " + std::to_string(kMaxRequestDepth) + " levels";
        return false;
    }

    // Each parameter is written back as compact JSON: a parameter that holds a container begins at
    // the params array's level (depth 2) and ends when the depth returns there.
    void separate()
    {
        if (m_depth == 2)
        {
            m_params.emplace_back();
            m_first.clear();
        }
        else if (m_afterKey)
            m_afterKey = false;
        else if (m_first.back())
            m_first.back() = false;
        else
            m_params.back() += ',';
    }
    void write(std::string_view json)
    {
        separate();
        m_params.back() += json;
    }
    void open(char bracket)
    {
        write(std::string_view(&bracket, 1));
        m_first.push_back(true);
    }
    bool close(char bracket)
    {
        --m_depth;
        if (m_inParams && m_depth == 1)
        {
            m_inParams = false;
            m_request.params = std::move(m_params);
            m_params.clear();
        }
        else if (m_inParams && m_depth >= 2)
        {
            m_params.back() += bracket;
            m_first.pop_back();
        }
        return true;
    }

    PageRequest m_request;
    std::optional<std::string> m_failure;
    std::optional<std::string> m_mismatch;
    int m_depth = 0;         // containers open around the next event
    bool m_isObject = false; // the request itself is an object
    Member m_member = Member::None;
    bool m_inParams = false;
    std::vector<std::string> m_params;
    std::vector<bool> m_first; // per container open inside a parameter: nothing written in it yet
    bool m_afterKey = false;
};

// The text as the parser's input: a character iterator that follows the characters as the parser reads
// them, one at a time, and ends the input as soon as a run of number characters outside strings grows
// beyond the bound. The parser then never holds a long number token, and never hands one to strtod,
// whose time grows with the square of the digits in MinGW's run time. Outside strings, valid JSON puts no
// two number tokens side by side, so such a run is one number (or the parser has stopped at an error
// before the run grew long). The scan's state lives in the iterator that the parser advances; only the
// cut is reported, through `exceeded`.
class BoundedInput
{
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    BoundedInput(const char* position, const char* end, bool& exceeded)
        : m_position(position), m_end(end), m_exceeded(&exceeded)
    {
    }
    reference operator*() const
    {
        return *m_position;
    }
    BoundedInput& operator++()
    {
        char c = *m_position++;
        if (m_state == State::String)
        {
            if (c == '"')
                m_state = State::Outside;
            else if (c == '\\')
                m_state = State::Escape;
        }
        else if (m_state == State::Escape)
            m_state = State::String;
        else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')
        {
            if (++m_run > kMaxNumberLength)
            {
                *m_exceeded = true;
                m_position = m_end; // the input ends here
            }
        }
        else
        {
            m_run = 0;
            if (c == '"')
                m_state = State::String;
        }
        return *this;
    }
    BoundedInput operator++(int)
    {
        BoundedInput before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const BoundedInput& a, const BoundedInput& b)
    {
        return a.m_position == b.m_position;
    }

  private:
    enum class State : unsigned char
    {
        Outside,
        String,
        Escape, // in a string, after a backslash
    };

    const char* m_position;
    const char* m_end;
    bool* m_exceeded;
    State m_state = State::Outside;
    std::size_t m_run = 0; // number characters in a row, outside strings
};

} // namespace

Result<PageRequest> decodeRequest(std::string_view text)
{
    if (text.size() > kMaxRequestBytes)
        return fail("a request longer than " + std::to_string(kMaxRequestBytes) + " bytes is refused");
    std::optional<std::string> repaired = withoutLoneSurrogates(text);
    std::string_view input = repaired ? std::string_view(*repaired) : text;
    RequestReader reader;
    bool numberTooLong = false;
    const char* end = input.data() + input.size();
    Json::sax_parse(BoundedInput(input.data(), end, numberTooLong), BoundedInput(end, end, numberTooLong),
                    &reader);
    // Whatever the parser made of the cut input, the request is refused for its number.
    if (numberTooLong)
        return fail("a number longer than " + std::to_string(kMaxNumberLength) + " characters is refused");
    return reader.result();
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

PageBridge::PageBridge(HostFunctionLookup lookup) : m_lookup(std::move(lookup))
{
}

MessageHandling PageBridge::receive(std::optional<std::string_view> text)
{
    MessageHandling handling;
    handling.echo = text;

    auto request = decodeRequest(text.value_or(""));
    if (!request)
    {
        handling.diagnostic = "invalid RPC message: " + request.error().message;
        return handling;
    }

    Settle settle{.id = request->id, .outcome = {}, .document = m_document};
    // An unknown name is answered as a success, so that the call does not stay pending.
    std::optional<HostFunction> function = m_lookup(request->method);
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
