// The program's versions as the update manifest and the version resource write them: up to four whole
// numbers (major.minor.build.revision), each within 0..65535, compared part by part.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "platform/version_resource.hpp"

namespace zkm
{

// "1.0.2" or "1.0.2.0": two to four parts of decimal digits, without sign, space or leading zero;
// missing parts are 0. nullopt for anything else.
std::optional<FixedFileVersion> parseVersion(std::string_view text);

std::strong_ordering compareVersions(const FixedFileVersion& a, const FixedFileVersion& b);

// "1.0.2.0".
std::string versionText(const FixedFileVersion& version);

} // namespace zkm
