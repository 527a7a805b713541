// The page shown instead of the player when the player cannot be reached.
#pragma once

#include <string>
#include <string_view>

namespace zkm
{

// The whole French document with the player URL, unescaped, as the retry link's address.
std::string fallbackPage(std::string_view playerUrl);

} // namespace zkm
