// The diagnostic line format.
#include <gtest/gtest.h>

#include "platform/diagnostic.hpp"
#include "platform/text_format.hpp"

namespace zkm
{
namespace
{

// Compares whole strings built from fixed input, so neither the clock nor the time zone affects
// the result.
TEST(Diagnostic, LineStartsWithLocalDateAndTime)
{
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so month 0 prints as 01.
    time.tm_year = 2026 - 1900;
    time.tm_mon = 0;
    time.tm_mday = 5;
    time.tm_hour = 7;
    time.tm_min = 3;
    time.tm_sec = 9;
    EXPECT_EQ(diagnosticLine(time, "Result: 80004005"), "2026/01/05 07:03:09 Result: 80004005\n");
}

TEST(Diagnostic, HexadecimalCodesHaveEightLowerCaseDigits)
{
    EXPECT_EQ(hex8(0x80070002u), "80070002");
    EXPECT_EQ(hex8(0x8001010Eu), "8001010e");
    EXPECT_EQ(hex8(1), "00000001");
}

} // namespace
} // namespace zkm
