// libFuzzer target: command-line quoting. Property: a command line built from arguments splits back,
// by the Microsoft C run time's rule, into exactly those arguments. The input is split at NUL bytes
// into arguments (a command line cannot hold a NUL).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "links/command_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first argument is a program name, which the run time reads by a simpler rule: a fixed one.
    std::vector<std::string> arguments{"rundll32.exe"};
    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos)
            end = text.size();
        arguments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (zkm::splitCommandLine(zkm::commandLine(arguments)) != arguments)
        std::abort();
    return 0;
}
