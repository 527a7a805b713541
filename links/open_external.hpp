// The one gate through which an address leaves for the user's default browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/hand_off_limit.hpp"
#include "platform/result.hpp"

namespace zkm
{

inline constexpr std::string_view kInvalidAddress = "Adresse HTTPS invalide";
inline constexpr std::string_view kTooManyHandOffs = "Ouvertures trop rapprochées";

struct ProcessRequest
{
    std::string application;              // full path of the program
    std::string commandLine;              // as the program receives it, its own name first
    std::vector<std::string> environment; // "NAME=value" entries
};

class OpenerPlatform
{
  public:
    virtual ~OpenerPlatform() = default;

    // This process's environment as "NAME=value" entries, in the system's order.
    virtual std::vector<std::string> environment() = 0;
    // The system folder, where the URL handler lies; empty when the system cannot say.
    virtual std::string systemFolder() = 0;
    // Where Windows is installed.
    virtual std::string windowsFolder() = 0;
    // Starts the program with its standard handles on the null device and no other handle inherited,
    // without waiting for it; the error text says what failed.
    virtual Result<> startProcess(const ProcessRequest& request) = 0;
};

// The value of the first variable named `name` in any letter case; nullopt when there is none.
std::optional<std::string> findVariable(const std::vector<std::string>& environment, std::string_view name);

// Starts the system's URL handler on the address; returns once the handler process exists. With a
// limit, an accepted address beyond it is refused with kTooManyHandOffs and nothing starts; only a
// handler that started counts towards it.
Result<> openExternal(std::string_view text, OpenerPlatform& platform, HandOffLimit* limit = nullptr);

// The same with the real Windows platform (Windows builds only).
Result<> openExternal(std::string_view text, HandOffLimit* limit = nullptr);

} // namespace zkm
