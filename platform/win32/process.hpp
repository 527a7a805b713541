// Starting a program that runs on its own: the process is created and let go.
#pragma once

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace zkm::win32
{

// Starts `application` with `commandLine` and the "NAME=value" entries of `environment`, in this
// process's current directory, with its standard input, output and error on the null device and no
// other handle inherited. Never waits for it. Errors: "open NUL: ..." and "fork/exec <application>: ...".
Result<> startDetached(const std::string& application, const std::string& commandLine,
                       const std::vector<std::string>& environment);

} // namespace zkm::win32
