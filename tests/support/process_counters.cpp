// Reads a process's memory counters and handles from outside. Wine answers the per-process figures
// that Windows has (PrivateUsage, GetProcessHandleCount) with 0: the callers also get the older commit
// charge field and the process's entries in the system handle table, which Wine does fill.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#include <vector>

#include "platform/win32/handle.hpp"
#include "tests/support/process_counters.hpp"

namespace zkm::test
{
namespace
{

// NtQuerySystemInformation's SystemExtendedHandleInformation: one entry per handle of every process.
struct SystemHandleEntry
{
    // The order and widths must match what ntdll writes. In a 64-bit build an entry takes 3 * 8 +
    // 4 + 2 + 2 + 4 + 4 = 40 bytes; any change here would shift every later entry.
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTrace;
    USHORT objectType;
    ULONG attributes;
    ULONG reserved;
};
struct SystemHandleTable
{
    ULONG_PTR count;
    ULONG_PTR reserved;
    // Marks where the entries begin; the query writes `count` of them one after another.
    SystemHandleEntry entries[1];
};

// Counts the process's handles by going through the handles of the whole system. Gives nullopt,
// not 0, when the query is unavailable or fails, so that a failure cannot pass for a process
// without handles.
std::optional<DWORD> handlesInSystemTable(DWORD processId)
{
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    constexpr ULONG kSystemExtendedHandleInformation = 64;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr)
        return std::nullopt;
    std::vector<unsigned char> buffer(1 << 16);
    LONG status = 0;
    ULONG length = 0;
    // The table's size is not known beforehand and changes as processes run, so the buffer doubles
    // from 64 KiB until the table fits. At 256 MiB, after 12 doublings, the loop gives up and the
    // mismatch status leads to nullopt.
    while ((status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                           &length)) == kInfoLengthMismatch &&
           buffer.size() < (256u << 20))
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return std::nullopt;
    auto* table = reinterpret_cast<const SystemHandleTable*>(buffer.data());
    DWORD handles = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i)
        handles += table->entries[i].processId == processId ? 1 : 0;
    return handles;
}

} // namespace

std::optional<ProcessUsage> readProcessUsage(DWORD processId)
{
    win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process)
        return std::nullopt;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    // The size tells the call that the longer EX structure is passed; it begins with the same
    // fields as the plain one, which makes the cast below work.
    memory.cb = sizeof memory;
    DWORD handles = 0;
    if (!K32GetProcessMemoryInfo(process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                 sizeof memory) ||
        !GetProcessHandleCount(process.get(), &handles))
        return std::nullopt;
    ProcessUsage usage;
    usage.processId = processId;
    usage.privateUsage = memory.PrivateUsage;
    usage.pagefileUsage = memory.PagefileUsage;
    usage.workingSet = memory.WorkingSetSize;
    usage.handleCount = handles;
    // A failed table query leaves just this field empty; the other figures are still returned.
    usage.handlesInTable = handlesInSystemTable(processId);
    return usage;
}

std::optional<DWORD> processWithImageName(std::wstring_view imageName)
{
    // Like CreateFileW, it answers INVALID_HANDLE_VALUE when it fails.
    win32::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return std::nullopt;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
    {
        // The view need not end with a null character, so its length is passed; -1 is for the
        // null-terminated name in the entry.
        if (CompareStringOrdinal(entry.szExeFile, -1, imageName.data(), static_cast<int>(imageName.size()),
                                 TRUE) == CSTR_EQUAL)
            return entry.th32ProcessID;
    }
    return std::nullopt;
}

} // namespace zkm::test
