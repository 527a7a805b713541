// An opener platform for tests: an environment, the system's folders, and a record of every process
// started.
#pragma once

#include <string>
#include <vector>

#include "links/open_external.hpp"

namespace zkm
{

class FakeOpenerPlatform final : public OpenerPlatform
{
  public:
    std::vector<std::string> variables;
    std::string systemDirectory = "C:\\Windows\\system32";
    std::string windowsDirectory = "C:\\Windows";
    Result<> startResult;

    std::vector<ProcessRequest> started;

    std::vector<std::string> environment() override
    {
        return variables;
    }
    std::string systemFolder() override
    {
        return systemDirectory;
    }
    std::string windowsFolder() override
    {
        return windowsDirectory;
    }
    Result<> startProcess(const ProcessRequest& request) override
    {
        started.push_back(request);
        return startResult;
    }
};

} // namespace zkm
