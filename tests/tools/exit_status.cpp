// Runs a program and records the exit code Windows gives for it:
//   exit_status.exe STATUS-FILE PROGRAM [ARGUMENTS...]
// The program's command line is the rest of this one, untouched, and it shares this program's standard
// handles. Once it has ended, its exit code is written to STATUS-FILE in decimal and is this program's
// own exit code too.
//
// Why: under load, Wine's server kills the Unix process of a Windows process that is already over but
// slow to leave, with SIGKILL, and the shell then sees status 137 in place of the exit code the process
// ended with. The exit code that GetExitCodeProcess answers is the one the process gave, however its Unix
// process ended; the test runners read it from the file.
//
// The program and everything it starts run in a job that ends with this program: a runner that gives up
// on a test and kills this program (the end-to-end driver at the end of each test) ends them too.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/handle.hpp"

namespace
{

// Past one argument of a command line and the blanks after it. A path holds no quotes, so a quoted
// argument ends at the next quote.
const wchar_t* skipArgument(const wchar_t* line)
{
    if (*line == L'"')
    {
        ++line;
        while (*line != L'\0' && *line != L'"')
            ++line;
        if (*line == L'"')
            ++line;
    }
    else
    {
        while (*line != L'\0' && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: exit_status.exe STATUS-FILE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    // This program's own name, then the status file.
    std::wstring commandLine = skipArgument(skipArgument(GetCommandLineW()));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Closed when this program ends, however it ends, which ends every process of the job.
    zkm::win32::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (job)
    {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &started))
    {
        std::fprintf(stderr, "exit_status: cannot start %ls: error %lu\n", argv[2], GetLastError());
        return 2;
    }
    zkm::win32::UniqueHandle process(started.hProcess);
    zkm::win32::UniqueHandle thread(started.hThread);
    // Where jobs cannot nest, the program runs outside one: it is only not ended with this program.
    if (job)
        AssignProcessToJobObject(job.get(), process.get());
    ResumeThread(thread.get());
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);

    std::string text = std::to_string(code) + "\n";
    zkm::win32::UniqueFile file(
        CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    {
        std::fprintf(stderr, "exit_status: cannot write %ls: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    return static_cast<int>(code);
}
