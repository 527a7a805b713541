/*
 * Starts a child process with its standard output and error sent to one temporary file, waits for
 * it with a time limit, and returns its exit code and text. The constructor creates the file and
 * the process; waiting, killing and reading then work on that process handle and file path until
 * the destructor ends the process and deletes the file. runProcess puts these steps in order for
 * callers that need just the result. The remaining functions build the environment entries and the
 * quoted command line that go into the options.
 */
#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm::test
{
namespace
{

// The process id separates test programs running at the same time, and the atomic counter
// separates children within one program, even when started from several threads.
std::wstring outputFileName()
{
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, base);
    return std::wstring(base, length) + L"zkm-output-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++) + L".txt";
}

std::wstring quoted(const std::wstring& argument)
{
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so they are held back until the next
        // character is known. For a\"b, one backslash is pending at the quote: 1 * 2 + 1 = 3 are
        // written, then the quote, which reads back as \".
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

ChildProcess::ChildProcess(const ProcessOptions& options) : m_outputPath(outputFileName())
{
    // The TRUE makes both handles inheritable, which the child needs in order to use them as its
    // standard handles.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    win32::UniqueFile output(CreateFileW(m_outputPath.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    win32::UniqueFile input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!output || !input)
        throw std::runtime_error("cannot prepare the standard handles of a child process");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();

    std::wstring block;
    if (options.environment)
    {
        for (const std::wstring& entry : *options.environment)
            block += entry + L'\0';
        // An environment block ends with an empty entry. With no entries at all, this terminator
        // and the string's own still give the two that are needed.
        block += L'\0';
    }
    // CreateProcessW may write into the command line, so it gets a modifiable copy.
    std::wstring commandLine = options.commandLine;
    PROCESS_INFORMATION info{};
    auto create = [&] {
        return CreateProcessW(options.application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                              CREATE_UNICODE_ENVIRONMENT, options.environment ? block.data() : nullptr,
                              options.currentDirectory.empty() ? nullptr : options.currentDirectory.c_str(),
                              &startup, &info);
    };
    // Wine, on a loaded machine, once in a few hundred starts fails one with ERROR_INTERNAL_ERROR while
    // the same start succeeds at once when tried again: a test then waits a moment and tries once more.
    BOOL created = create();
    if (!created && GetLastError() == ERROR_INTERNAL_ERROR)
    {
        Sleep(500);
        created = create();
    }
    if (!created)
        throw std::runtime_error("CreateProcessW failed with error " + std::to_string(GetLastError()));
    CloseHandle(info.hThread);
    m_process.reset(info.hProcess);
    m_id = info.dwProcessId;
}

ChildProcess::~ChildProcess()
{
    // The process must be gone first: its inherited handle does not share deletion, so the file
    // could not be deleted while it is open.
    kill();
    DeleteFileW(m_outputPath.c_str());
}

std::optional<DWORD> ChildProcess::wait(DWORD milliseconds)
{
    if (WaitForSingleObject(m_process.get(), milliseconds) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(m_process.get(), &code);
    return code;
}

void ChildProcess::kill()
{
    if (m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT)
    {
        TerminateProcess(m_process.get(), 99);
        // TerminateProcess returns before the process has ended, so wait for that, but at most
        // five seconds.
        WaitForSingleObject(m_process.get(), 5000);
    }
}

std::string ChildProcess::output() const
{
    return readFile(m_outputPath);
}

ProcessResult runProcess(const ProcessOptions& options, DWORD timeoutMilliseconds)
{
    ChildProcess child(options);
    ProcessResult result;
    result.exitCode = child.wait(timeoutMilliseconds);
    // Does nothing if the process has ended. After a timeout it stops the writer before the output
    // is read, while exitCode stays empty.
    child.kill();
    result.output = child.output();
    return result;
}

std::vector<std::wstring> environmentWith(const std::vector<std::pair<std::wstring, std::wstring>>& overrides)
{
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1)
    {
        std::wstring entry = p;
        // The search starts at 1 because Windows keeps entries such as =C:=C:\work, whose name
        // itself begins with an equals sign; here the name is =C:.
        std::size_t equals = entry.find(L'=', 1);
        std::wstring name = entry.substr(0, equals);
        bool overridden = false;
        // Names are compared without regard to case, as Windows does, so overriding PATH also
        // replaces an entry spelled Path.
        for (const auto& [key, value] : overrides)
            overridden =
                overridden || CompareStringOrdinal(key.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
        if (!overridden)
            entries.push_back(entry);
    }
    FreeEnvironmentStringsW(block);
    // Overrides with an empty value were dropped above and are not added back, which removes the
    // variable.
    for (const auto& [key, value] : overrides)
        if (!value.empty())
            entries.push_back(key + L"=" + value);
    return entries;
}

std::wstring commandLineOf(const std::vector<std::wstring>& arguments)
{
    std::wstring line;
    for (const std::wstring& argument : arguments)
    {
        if (!line.empty())
            line += L' ';
        line += quoted(argument);
    }
    return line;
}

} // namespace zkm::test
