// The file version read from a library's version block, as windres and the Windows resource compiler
// lay it out.
#include <cstdint>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

#include "platform/version_resource.hpp"

namespace zkm
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

void putWord(Bytes& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putDword(Bytes& bytes, std::uint32_t value)
{
    putWord(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    putWord(bytes, static_cast<std::uint16_t>(value >> 16));
}

// A version block with file version 128.0.2739.42 (product version 1.2.3.4, to tell them apart),
// followed by a StringFileInfo child as real blocks have.
Bytes versionBlock()
{
    Bytes block;
    putWord(block, 0); // length, set below
    putWord(block, 52);
    putWord(block, 0);
    for (char16_t c : std::u16string_view(u"VS_VERSION_INFO"))
        putWord(block, c);
    putWord(block, 0);
    putWord(block, 0); // padding to a 4-byte boundary
    for (std::uint32_t value : {0xFEEF04BDu, 0x00010000u, 0x00800000u, 0x0AB3002Au, 0x00010002u, 0x00030004u,
                                0x3Fu, 0u, 0x40004u, 2u, 0u, 0u, 0u})
        putDword(block, value);
    Bytes child;
    putWord(child, 0);
    putWord(child, 0);
    putWord(child, 1);
    for (char16_t c : std::u16string_view(u"StringFileInfo"))
        putWord(child, c);
    putWord(child, 0);
    child[0] = static_cast<std::uint8_t>(child.size());
    block.insert(block.end(), child.begin(), child.end());
    block[0] = static_cast<std::uint8_t>(block.size() & 0xFF);
    block[1] = static_cast<std::uint8_t>(block.size() >> 8);
    return block;
}

TEST(VersionResource, ReadsTheFileVersionOfTheFixedPart)
{
    EXPECT_EQ(fixedFileVersion(versionBlock()), (FixedFileVersion{128, 0, 2739, 42}));
    // The resource that holds the block may be padded beyond it.
    Bytes padded = versionBlock();
    padded.resize(padded.size() + 8, 0xCC);
    EXPECT_EQ(fixedFileVersion(padded), (FixedFileVersion{128, 0, 2739, 42}));
}

TEST(VersionResource, RefusesWhatIsNotAVersionBlockWithAFixedPart)
{
    struct Row
    {
        const char* what;
        std::size_t offset; // of the byte changed, or the size kept when `truncate`
        std::uint8_t value;
        bool truncate;
    } rows[] = {
        {"empty", 0, 0, true},
        {"cut inside the fixed part", 91, 0, true},
        {"length beyond the bytes", 1, 0x10, false},
        {"length shorter than the fixed part", 0, 40, false},
        {"no fixed part", 2, 0, false},
        {"fixed part too short", 2, 48, false},
        {"another key", 6, 'W', false},
        {"key without its NUL", 36, 'X', false},
        {"wrong signature", 40, 0xBE, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Bytes block = versionBlock();
        if (row.truncate)
            block.resize(row.offset);
        else
            block[row.offset] = row.value;
        EXPECT_EQ(fixedFileVersion(block), std::nullopt);
    }
}

} // namespace
} // namespace zkm
