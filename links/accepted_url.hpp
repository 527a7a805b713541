// Which texts the opener accepts, and the URL it hands over for them. Kept free of Result<> so the
// fuzz target builds with any standard library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zkm
{

// The composed URL when `text` is a well-formed https URL with a host, without user information and
// without CR, LF or NUL anywhere; otherwise nullopt.
std::optional<std::string> acceptedUrl(std::string_view text);

} // namespace zkm
