// ASCII letter case and hexadecimal digits: only A to Z fold, only 0-9, a-f and A-F are digits.
#include <gtest/gtest.h>
#include <string>

#include "platform/ascii.hpp"

namespace zkm
{
namespace
{

// Every byte: A-Z to a-z, everything else as it is (Latin-1 letters and UTF-8 bytes included); the
// hexadecimal digits and nothing else have a value.
TEST(Ascii, FoldsOnlyTheLettersAToZ)
{
    for (int byte = 0; byte < 256; ++byte)
    {
        char c = static_cast<char>(byte);
        char expected = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : c;
        EXPECT_EQ(asciiLower(c), expected) << byte;
        EXPECT_EQ(isAsciiLetter(c), (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) << byte;
        int hex = byte >= '0' && byte <= '9'   ? byte - '0'
                  : byte >= 'a' && byte <= 'f' ? byte - 'a' + 10
                  : byte >= 'A' && byte <= 'F' ? byte - 'A' + 10
                                               : -1;
        EXPECT_EQ(asciiHexValue(c), hex) << byte;
    }
    EXPECT_EQ(asciiLowered("SOCKS5://Proxy.LAN:1080 \xC3\x89T\xC3\x89"),
              "socks5://proxy.lan:1080 \xC3\x89t\xC3\x89");
}

TEST(Ascii, ComparesIgnoringLetterCaseOnly)
{
    struct Row
    {
        std::string_view a;
        std::string_view b;
        bool equal;
        bool startsWith; // a starts with b
    } rows[] = {
        {"DIRECT", "direct", true, true},
        {"SystemRoot", "SYSTEMROOT", true, true},
        {"", "", true, true},
        {"HTTP/1.1 200", "http/", false, true},
        {"http", "http/", false, false},
        {"Location: /x", "location:", false, true},
        {"[", "{", false, false},               // 0x5B and 0x7B are 32 apart, and no letters
        {"@", "`", false, false},               // nor 0x40 and 0x60
        {"\xC3\x89", "\xC3\xA9", false, false}, // "É" and "é" in UTF-8: not ASCII
        {"\xE2\x84\xAA", "k", false, false},    // the Kelvin sign is no "K"
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.a) + " | " + std::string(row.b));
        EXPECT_EQ(equalsIgnoringAsciiCase(row.a, row.b), row.equal);
        EXPECT_EQ(equalsIgnoringAsciiCase(row.b, row.a), row.equal);
        EXPECT_EQ(startsWithIgnoringAsciiCase(row.a, row.b), row.startsWith);
    }
}

} // namespace
} // namespace zkm
