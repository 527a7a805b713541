// The one gate through which an address leaves for the user's default browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "links/program_lookup.hpp"
#include "platform/result.hpp"

namespace zkm
{

inline constexpr std::string_view kInvalidAddress = "Adresse HTTPS invalide";

struct ProcessRequest
{
    std::string application;              // full path of the program
    std::string commandLine;              // as the program receives it, its own name first
    std::vector<std::string> environment; // "NAME=value" entries
};

class OpenerPlatform : public LookupPlatform
{
  public:
    // Where Windows is installed.
    virtual std::string windowsFolder() = 0;
    // Starts the program with its standard handles on the null device and no other handle inherited,
    // without waiting for it; the error text says what failed.
    virtual Result<> startProcess(const ProcessRequest& request) = 0;
};

// Starts the system's URL handler on the address; returns once the handler process exists.
Result<> openExternal(std::string_view text, OpenerPlatform& platform);

// The same with the real Windows platform (Windows builds only).
Result<> openExternal(std::string_view text);

} // namespace zkm
