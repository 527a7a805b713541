// The version block read by hand, so that the program needs no version.dll (not one of Windows' known
// DLLs). Its layout: WORD length, WORD value length, WORD type, the key "VS_VERSION_INFO" in UTF-16 with
// its NUL, padding to a 4-byte boundary, then the fixed part (VS_FIXEDFILEINFO, 13 DWORDs, starting
// with the signature 0xFEEF04BD). Everything is little-endian.
#include "platform/version_resource.hpp"

#include <string_view>

namespace zkm
{
namespace
{

constexpr std::u16string_view kKey = u"VS_VERSION_INFO";
constexpr std::size_t kKeyOffset = 6;
constexpr std::size_t kFixedOffset = (kKeyOffset + (kKey.size() + 1) * 2 + 3) / 4 * 4;
constexpr std::size_t kFixedSize = 13 * 4;
constexpr std::uint32_t kSignature = 0xFEEF04BD;

std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t dword(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return word(bytes, offset) | static_cast<std::uint32_t>(word(bytes, offset + 2)) << 16;
}

} // namespace

std::optional<FixedFileVersion> fixedFileVersion(std::span<const std::uint8_t> block)
{
    if (block.size() < kFixedOffset + kFixedSize)
        return std::nullopt;
    // The block may be shorter than the resource holding it (resources are padded), never longer.
    std::size_t length = word(block, 0);
    std::size_t valueLength = word(block, 2);
    if (length < kFixedOffset + kFixedSize || length > block.size() || valueLength < kFixedSize)
        return std::nullopt;
    for (std::size_t i = 0; i <= kKey.size(); ++i)
    {
        char16_t expected = i < kKey.size() ? kKey[i] : u'\0';
        if (word(block, kKeyOffset + 2 * i) != expected)
            return std::nullopt;
    }
    if (dword(block, kFixedOffset) != kSignature)
        return std::nullopt;
    std::uint32_t high = dword(block, kFixedOffset + 8);
    std::uint32_t low = dword(block, kFixedOffset + 12);
    return FixedFileVersion{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high & 0xFFFF),
                            static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low & 0xFFFF)};
}

} // namespace zkm
