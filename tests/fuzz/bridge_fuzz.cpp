// libFuzzer target: the host side of the page functions, from a web message's text to the settle
// script. Properties:
// - every message gets exactly one of a call (settle) or a diagnostic line, and its echo unchanged;
// - a decoded request written back as JSON decodes to the same request, and each parameter is JSON;
// - the text a host function rejects with reaches the page unchanged: the settle script's literal
//   reads back as that text, under the call's id;
// - decoding takes linear time: at start-up, messages of the costliest shapes (members, parameters,
//   nesting, escapes, long numbers) are decoded at 16 KiB and at the size bound (256 KiB), and the larger may
//   not take more than 64 times as long (16 times is linear, 256 times quadratic). The per-input -timeout
//   catches the rest.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "page/bridge.hpp"
#include "page/page_scripts.hpp"

namespace
{

using Json = nlohmann::json;

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

std::string written(const zkm::PageRequest& request)
{
    std::string text = "{\"id\":" + std::to_string(request.id) +
                       ",\"method\":" + zkm::jsonStringLiteral(request.method) + ",\"params\":[";
    for (std::size_t i = 0; i < request.params.size(); ++i)
        text += (i ? "," : "") + request.params[i];
    return text + "]}";
}

// The rejection text that a settle script carries, read back as the page's engine would.
std::string rejectedText(const std::string& script, std::int64_t id)
{
    std::string entry = "window._rpc[" + std::to_string(id) + "]";
    std::string head = entry + ".reject(";
    std::string tail = ");" + entry + "=undefined;";
    require(script.starts_with(head) && script.ends_with(tail), "settle script shape");
    return Json::parse(script.substr(head.size(), script.size() - head.size() - tail.size()))
        .get<std::string>();
}

double decodeMilliseconds(const std::string& text)
{
    double best = 1e30;
    for (int round = 0; round < 3; ++round)
    {
        auto start = std::chrono::steady_clock::now();
        (void)zkm::decodeRequest(text);
        std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// Unfinished messages of one shape: members, parameters, deeply nested parameters, escapes and lone
// surrogates, and one long number (a fraction, a float id, an integer mantissa), whose conversion is
// quadratic in the digits in MinGW's run time. Each is read to its end before the parse error, or
// refused once its number is too long.
constexpr int kShapes = 7;
std::string shaped(int shape, std::size_t size)
{
    const std::string nested = std::string(400, '[') + std::string(400, ']') + ",";
    const char* heads[kShapes] = {"{",
                                  "{\"params\":[",
                                  "{\"params\":[",
                                  "{\"method\":\"",
                                  "{\"id\":1,\"method\":\"m\",\"params\":[0.",
                                  "{\"id\":1.",
                                  "{\"id\":1,\"method\":\"m\",\"params\":[1"};
    const std::string units[kShapes] = {"\"a\":0,", "[1,\"b\"],", nested, "\\ud800\\n", "3", "3", "7"};
    std::string text = heads[shape];
    const std::string& unit = units[shape];
    while (text.size() + unit.size() < size)
        text += unit;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (int shape = 0; shape < kShapes; ++shape)
    {
        double small = decodeMilliseconds(shaped(shape, zkm::kMaxRequestBytes / 16));
        double large = decodeMilliseconds(shaped(shape, zkm::kMaxRequestBytes));
        std::fprintf(stderr, "shape %d: %zu bytes %.2f ms, %zu bytes %.2f ms\n", shape,
                     zkm::kMaxRequestBytes / 16, small, zkm::kMaxRequestBytes, large);
        require(large <= 64 * std::max(small, 0.05), "decoding time grows faster than the message");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> calls;
    zkm::PageBridge bridge([&calls](const std::string& name) -> std::optional<zkm::HostFunction> {
        if (name != "zorvekOpenExternal")
            return std::nullopt;
        // Rejects with its argument, so that the argument's way to the page can be checked.
        return [&calls](const std::string& argument) -> zkm::Result<> {
            calls.push_back(argument);
            return zkm::fail(argument);
        };
    });

    zkm::MessageHandling handling = bridge.receive(text);
    require(handling.settle.has_value() != handling.diagnostic.has_value(), "one of a call or a diagnostic");
    require(handling.echo && *handling.echo == text, "echo unchanged");

    auto request = zkm::decodeRequest(text);
    require(request.has_value() == handling.settle.has_value(), "decoding agrees with the handling");
    if (!request)
        return 0;
    require(handling.settle->id == request->id, "settled under the request's id");
    for (const std::string& param : request->params)
        require(Json::accept(param), "each parameter is JSON");
    auto again = zkm::decodeRequest(written(*request));
    require(again && again->id == request->id && again->method == request->method &&
                again->params == request->params,
            "a decoded request round-trips through its JSON");

    std::optional<std::string> script = bridge.settleScript(*handling.settle);
    require(script.has_value(), "settled in the same document");
    require(calls.size() <= 1, "one host call per message");
    if (calls.size() == 1)
        require(rejectedText(*script, request->id) == calls.front(), "the rejection text reaches the page");
    else if (!handling.settle->outcome)
        require(rejectedText(*script, request->id) == handling.settle->outcome.error().message,
                "a failure's text reaches the page");
    return 0;
}
