// Reading a version resource (the VS_VERSIONINFO block of a Windows library) from its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zkm
{

struct FixedFileVersion
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;

    bool operator==(const FixedFileVersion&) const = default;
};

// The file version of the block's fixed part, or nullopt when the bytes are not a version block with one.
std::optional<FixedFileVersion> fixedFileVersion(std::span<const std::uint8_t> block);

} // namespace zkm
