// The host side of the page functions: decoding the requests that pages post, calling the host
// function and the scripts that settle the page's promise. Portable: the window feeds it the web
// messages and carries out what it answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/host_function.hpp"
#include "platform/result.hpp"

namespace zkm
{

// The host function registered under a name, if any; the window looks it up under its lock.
using HostFunctionLookup = std::function<std::optional<HostFunction>(const std::string& name)>;

struct PageRequest
{
    std::int64_t id = 0;
    std::string method;
    std::vector<std::string> params; // each argument's JSON text
};

// Requests nested deeper than this are refused whole: a page call never needs it, and it keeps the
// decoder's recursive parts within the stack.
inline constexpr int kMaxRequestDepth = 512;

// Longer messages are refused unread. A page call is a few hundred bytes; a URL that fits a command line
// (32,767 UTF-16 units) takes under 200 KiB even when every unit is written as a \uXXXX escape. The bound
// keeps the UI thread's time for one message within milliseconds.
inline constexpr std::size_t kMaxRequestBytes = 256 << 10;

// Longer number tokens are refused, wherever they stand. JSON.stringify writes no number longer than 24
// characters, and the conversion of a number's text is not linear in its length on every build (MinGW's
// strtod is quadratic): the bound keeps each conversion's cost constant.
inline constexpr std::size_t kMaxNumberLength = 64;

Result<PageRequest> decodeRequest(std::string_view text);
// A string gives its text, null the empty text; anything else fails with the decoder's description.
Result<std::string> decodeTextParameter(std::string_view json);
// Resolves (with null) or rejects (with the error's text) the registry entry named by `id`, then sets
// the entry to undefined.
std::string settleScript(std::int64_t id, const Result<>& outcome);

struct Settle
{
    std::int64_t id = 0;
    Result<> outcome;
    std::uint64_t document = 0; // the top-level document that made the call
};

// What the window does for one web message, in this order: write the diagnostic line, post the settle
// to the dispatch queue, post the echo back to the page.
struct MessageHandling
{
    std::optional<std::string> diagnostic;
    std::optional<Settle> settle;
    std::optional<std::string_view> echo; // the message received, which the caller still holds
};

class PageBridge
{
  public:
    explicit PageBridge(HostFunctionLookup lookup);

    // One web message of the top-level document; nullopt for a message that is not a string. Calls the
    // host function synchronously. The echo refers to `text`.
    MessageHandling receive(std::optional<std::string_view> text);
    // A new top-level document has replaced the old one: settles of calls received before are dropped,
    // since the new document numbers its calls from 1 again and must not get an old outcome. A message
    // that the engine delivers after announcing the new document is taken as the new document's.
    void newDocument();
    // The script that settles the call, or nullopt when the document that made it is gone.
    std::optional<std::string> settleScript(const Settle& settle) const;

  private:
    HostFunctionLookup m_lookup;
    std::uint64_t m_document = 0;
};

} // namespace zkm
