// Small text formatting helpers (GCC 12 has no <format>).
#pragma once

#include <cstdint>
#include <string>

namespace zkm
{

// The value as 8 lower-case hexadecimal digits, as printf's "%08x" writes it.
std::string hex8(std::uint32_t value);

} // namespace zkm
