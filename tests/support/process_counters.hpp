// What a running process holds, read from another process: its memory counters and handles, the way
// Windows reports them and the way Wine does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace zkm::test
{

struct ProcessUsage
{
    DWORD processId = 0;
    std::uint64_t privateUsage = 0;  // PROCESS_MEMORY_COUNTERS_EX.PrivateUsage (0 under Wine)
    std::uint64_t pagefileUsage = 0; // the commit charge Wine fills in
    std::uint64_t workingSet = 0;
    DWORD handleCount = 0;               // GetProcessHandleCount (0 under Wine)
    std::optional<DWORD> handlesInTable; // the process's entries in the system handle table
};

// The counters of that process; nullopt when it cannot be opened or read.
std::optional<ProcessUsage> readProcessUsage(DWORD processId);

// The first running process whose image name is `imageName` (case-insensitive), from a toolhelp
// snapshot; nullopt when there is none.
std::optional<DWORD> processWithImageName(std::wstring_view imageName);

} // namespace zkm::test
