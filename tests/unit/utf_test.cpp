// UTF-8 <-> UTF-16 at the Windows boundary.
#include <gtest/gtest.h>

#include "platform/utf.hpp"

namespace zkm
{
namespace
{

TEST(Utf, ConvertsBothWays)
{
    struct Row
    {
        std::string utf8;
        std::u16string utf16;
    } rows[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xC2\xB7 \xC3\xA9", u"\u00B7 \u00E9"},
        {"\xE2\x80\x99", u"\u2019"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(toUtf16(row.utf8), row.utf16) << row.utf8;
        EXPECT_EQ(toUtf8(row.utf16), row.utf8) << row.utf8;
    }
}

TEST(Utf, TextWithNulCannotBeConverted)
{
    EXPECT_EQ(toUtf16(std::string("a\0b", 3)), std::nullopt);
}

TEST(Utf, InvalidInputBecomesReplacementCharacters)
{
    struct Row
    {
        std::string utf8;
        std::u16string utf16;
    } rows[] = {
        {"\xFF", u"\uFFFD"},
        {"a\x80z", u"a\uFFFDz"},
        {"\xC3", u"\uFFFD"},                               // truncated
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
    };
    for (const Row& row : rows)
        EXPECT_EQ(toUtf16(row.utf8), row.utf16);
    EXPECT_EQ(toUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(toUtf8(u"\xDC00"), "\xEF\xBF\xBD");
}

} // namespace
} // namespace zkm
