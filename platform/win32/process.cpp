#include <windows.h>

#include <array>
#include <memory>

#include "platform/win32/handle.hpp"
#include "platform/win32/process.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide.hpp"

namespace zkm::win32
{
namespace
{

// The null device opened for `access`, then duplicated as an inheritable handle: the child gets the
// duplicate, and both are closed on every way out.
struct NullDevice
{
    UniqueFile opened;
    UniqueHandle inheritable;
};

Result<NullDevice> openNullDevice(DWORD access)
{
    NullDevice device;
    device.opened.reset(
        CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device.opened)
        return fail("open NUL: " + systemMessage(GetLastError()));
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, device.opened.get(), process, device.inheritable.put(), 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return fail("open NUL: " + systemMessage(GetLastError()));
    return device;
}

} // namespace

// CREATE_UNICODE_ENVIRONMENT and EXTENDED_STARTUPINFO_PRESENT and nothing else: the handler shows its
// own windows (or none), gets no console of ours, and is no part of our process tree's lifetime.
// Handle inheritance is on only so that the attribute list can name the three null-device handles;
// the list keeps every other inheritable handle of this process (a test harness may have some) out.
Result<> startDetached(const std::string& application, const std::string& commandLine,
                       const std::vector<std::string>& environment)
{
    auto forkError = [&application](DWORD code) {
        return fail("fork/exec " + application + ": " + systemMessage(code));
    };

    std::optional<std::wstring> wideApplication = toWide(application);
    std::optional<std::wstring> wideCommandLine = toWide(commandLine);
    if (!wideApplication || !wideCommandLine)
        return forkError(ERROR_INVALID_PARAMETER);
    std::wstring block;
    for (const std::string& entry : environment)
    {
        std::optional<std::wstring> wideEntry = toWide(entry);
        if (!wideEntry)
            return forkError(ERROR_INVALID_PARAMETER);
        block += *wideEntry;
        block += L'\0';
    }
    block += L'\0'; // with the string's own terminator, an empty environment is still two NULs

    Result<NullDevice> input = openNullDevice(GENERIC_READ);
    if (!input)
        return std::unexpected(input.error());
    Result<NullDevice> output = openNullDevice(GENERIC_WRITE);
    if (!output)
        return std::unexpected(output.error());
    Result<NullDevice> error = openNullDevice(GENERIC_WRITE);
    if (!error)
        return std::unexpected(error.error());
    std::array<HANDLE, 3> inherited{input->inheritable.get(), output->inheritable.get(),
                                    error->inheritable.get()};

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto storage = std::make_unique<unsigned char[]>(size);
    UniqueAttributeList attributes;
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
        return forkError(GetLastError());
    attributes.reset(list);
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   sizeof(HANDLE) * inherited.size(), nullptr, nullptr))
        return forkError(GetLastError());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inherited[0];
    startup.StartupInfo.hStdOutput = inherited[1];
    startup.StartupInfo.hStdError = inherited[2];
    startup.lpAttributeList = list;

    PROCESS_INFORMATION created{};
    if (!CreateProcessW(wideApplication->c_str(), wideCommandLine->data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, block.data(), nullptr,
                        &startup.StartupInfo, &created))
        return forkError(GetLastError());
    // The handler is on its own from here: we keep nothing of it.
    UniqueHandle thread(created.hThread);
    UniqueHandle process(created.hProcess);
    return {};
}

} // namespace zkm::win32
