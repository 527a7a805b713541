// A process's private bytes and handles, read from outside and found by its image name (a toolhelp
// snapshot), for the benchmarks that watch the program over a long session.
//   process_usage IMAGE-NAME      one JSON line: the figures Windows reports (PrivateUsage,
//                                 GetProcessHandleCount), those Wine fills in instead (PagefileUsage, the
//                                 process's entries in the system handle table), the working set, and
//                                 "privateBytes" and "handles": the first of each pair that is not 0
// Exit status 0 with the figures, 1 when no such process runs or it cannot be read.
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/support/process_counters.hpp"

namespace
{

int print(const nlohmann::json& value, int status)
{
    std::string line = value.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return status;
}

} // namespace

int wmain(int count, wchar_t** arguments)
{
    _setmode(_fileno(stdout), _O_BINARY);
    if (count != 2)
        return print({{"error", "usage: process_usage IMAGE-NAME"}}, 2);
    std::optional<DWORD> processId = zkm::test::processWithImageName(arguments[1]);
    if (!processId)
        return print({{"error", "no such process"}}, 1);
    std::optional<zkm::test::ProcessUsage> usage = zkm::test::readProcessUsage(*processId);
    if (!usage)
        return print({{"error", "cannot read the process's counters"}, {"pid", *processId}}, 1);
    nlohmann::json line = {{"pid", usage->processId},
                           {"privateUsage", usage->privateUsage},
                           {"pagefileUsage", usage->pagefileUsage},
                           {"workingSet", usage->workingSet},
                           {"handleCount", usage->handleCount},
                           {"handlesInTable", usage->handlesInTable ? nlohmann::json(*usage->handlesInTable)
                                                                    : nlohmann::json(nullptr)},
                           {"time", GetTickCount64()}};
    line["privateBytes"] = usage->privateUsage != 0 ? usage->privateUsage : usage->pagefileUsage;
    line["handles"] = usage->handleCount != 0 ? usage->handleCount : usage->handlesInTable.value_or(0);
    return print(line, 0);
}
