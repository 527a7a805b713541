// Benchmark (not a test): how much processor time the host side takes for one page message of a given
// size and shape, the whole handling of a message as the window does it (decoding, the host function,
// the echo). Built with -O2 by scripts/bench/decode.sh; prints one line per message.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "page/bridge.hpp"

namespace
{

// {"a0":0,"a1":0,...}: as many members as fit, the shape that costs a decoder most per byte.
std::string members(std::size_t size)
{
    std::string text = "{";
    for (std::size_t i = 0; text.size() + 16 < size; ++i)
        text += (i ? ",\"a" : "\"a") + std::to_string(i) + "\":0";
    return text + "}";
}

// One call whose URL fills the message.
std::string longUrl(std::size_t size)
{
    std::string head = R"({"id":1,"method":"zorvekOpenExternal","params":["https://a.example/?q=)";
    std::string text = head + std::string(size > head.size() + 4 ? size - head.size() - 4 : 0, 'x');
    return text + "\"]}";
}

// One call with as many small parameters as fit.
std::string manyParams(std::size_t size)
{
    std::string text = R"({"id":1,"method":"m","params":[)";
    while (text.size() + 8 < size)
        text += "[1,\"b\"],";
    return text + "0]}";
}

// A string of escapes and lone surrogates, as JSON.stringify writes an odd page string.
std::string escapes(std::size_t size)
{
    std::string text = R"({"id":1,"method":"zorvekOpenExternal","params":[")";
    while (text.size() + 16 < size)
        text += "\\ud800\\n\\u00e9a";
    return text + "\"]}";
}

// One long number filling a call: a fraction, a float id, an integer mantissa. Converting such a token
// is quadratic in its digits in MinGW's run time; the decoder refuses it after a few dozen characters.
std::string longNumber(const char* head, const char* tail, std::size_t size)
{
    std::string text = head;
    text +=
        std::string(size > text.size() + std::strlen(tail) ? size - text.size() - std::strlen(tail) : 0, '3');
    return text + tail;
}
std::string longFraction(std::size_t size)
{
    return longNumber(R"({"id":1,"method":"m","params":[0.)", "]}", size);
}
std::string longFloatId(std::size_t size)
{
    return longNumber(R"({"id":1.)", R"(,"method":"m","params":[]})", size);
}
std::string longMantissa(std::size_t size)
{
    return longNumber(R"({"id":1,"method":"m","params":[1)", "]}", size);
}

// The process's processor time: the machine may be shared, and waiting for a processor is not decoding.
double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The mean of as many rounds as fill 300 ms (the Windows build's processor time, under Wine, moves in
// steps of 10 ms), or of one when a round takes longer; `outcome` tells what the handling was.
double milliseconds(const std::string& text, std::string& outcome)
{
    zkm::PageBridge bridge([](const std::string&) -> std::optional<zkm::HostFunction> {
        return zkm::HostFunction([](const std::string&) -> zkm::Result<> { return {}; });
    });
    double total = 0;
    int rounds = 0;
    while (rounds == 0 || (total < 300 && rounds < 10000))
    {
        double start = cpuMilliseconds();
        zkm::MessageHandling handling = bridge.receive(text);
        if (!handling.settle && !handling.diagnostic)
            std::abort();
        total += cpuMilliseconds() - start;
        ++rounds;
        outcome = handling.diagnostic ? handling.diagnostic->substr(0, 80) : "call";
    }
    return total / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    // Sizes in KiB; the quadratic shapes of an older decoder take minutes at 16 MiB, so the members shape,
    // and every shape, can be limited from the command line: bench [max-KiB-for-members [max-KiB]]
    std::size_t membersLimit = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1u << 20;
    std::size_t limit = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1u << 20;
    struct Shape
    {
        const char* name;
        std::string (*make)(std::size_t);
    };
    const Shape shapes[] = {
        {"members", members},           {"long-url", longUrl},           {"many-params", manyParams},
        {"escapes", escapes},           {"long-fraction", longFraction}, {"long-float-id", longFloatId},
        {"long-mantissa", longMantissa}};
    for (const Shape& shape : shapes)
    {
        for (std::size_t kib : {64u, 256u, 1024u, 4096u, 16384u})
        {
            if (kib > limit || (shape.make == members && kib > membersLimit))
                continue;
            std::string text = shape.make(kib * 1024 - 16);
            std::string outcome;
            double time = milliseconds(text, outcome);
            std::printf("%-14s %6zu KiB %10.2f ms  %s\n", shape.name, kib, time, outcome.c_str());
            std::fflush(stdout);
        }
    }
}
