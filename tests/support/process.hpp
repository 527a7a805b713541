// Starting programs from the Windows tests, with their standard output and error kept in a file.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/handle.hpp"

namespace zkm::test
{

struct ProcessOptions
{
    std::wstring application;                             // full path of the program
    std::wstring commandLine;                             // as the program receives it, its own name included
    std::wstring currentDirectory;                        // empty: the test's own
    std::optional<std::vector<std::wstring>> environment; // "NAME=value" entries; nullopt: the test's own
};

class ChildProcess
{
  public:
    explicit ChildProcess(const ProcessOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    DWORD id() const
    {
        return m_id;
    }
    // The exit code, or nullopt when the process is still running after `milliseconds`.
    std::optional<DWORD> wait(DWORD milliseconds);
    void kill();
    // Everything the process wrote to its standard output and error so far.
    std::string output() const;

  private:
    win32::UniqueHandle m_process;
    DWORD m_id = 0;
    std::wstring m_outputPath;
};

struct ProcessResult
{
    std::optional<DWORD> exitCode; // nullopt: killed after the timeout
    std::string output;
};

ProcessResult runProcess(const ProcessOptions& options, DWORD timeoutMilliseconds = 60000);

// The environment of this process as "NAME=value" entries, with `overrides` set (an empty value
// removes the variable).
std::vector<std::wstring> environmentWith(
    const std::vector<std::pair<std::wstring, std::wstring>>& overrides);

// A command line for `arguments`, quoted the way the C run time splits it back.
std::wstring commandLineOf(const std::vector<std::wstring>& arguments);

} // namespace zkm::test
