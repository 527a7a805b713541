/*
 * Prints a 32-bit value into nine bytes: eight digits plus the terminating null.
 */
#include "platform/text_format.hpp"

#include <cstdio>

namespace zkm
{

std::string hex8(std::uint32_t value)
{
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(value));
    return buffer;
}

} // namespace zkm
