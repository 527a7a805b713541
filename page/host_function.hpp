// What the host runs when a page calls one of its functions.
#pragma once

#include <functional>
#include <string>

#include "platform/result.hpp"

namespace zkm
{

// Called with the page's one text argument; answers success or a text the page's promise is refused with.
using HostFunction = std::function<Result<>(const std::string& argument)>;

} // namespace zkm
