// Command-line quoting, checked against the C run time's splitting rule.
#include <gtest/gtest.h>

#include "links/command_line.hpp"

namespace zkm
{
namespace
{

// Two tables check quoteArgument and splitCommandLine from both ends. Each quoted argument is
// compared with its expected text, then put after a program name and split again, which has to
// give the argument back. The last test feeds handwritten lines to the splitter alone, so a
// mistake shared by both functions does not cancel out.
TEST(CommandLine, QuotesEachArgumentAsTheRunTimeNeeds)
{
    struct Row
    {
        std::string argument;
        std::string quoted;
    } rows[] = {
        {"", "\"\""},
        {"https://h/a?b=c&d", "https://h/a?b=c&d"},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\b"},
        {"a\\", "a\\"},
        {"a\\\\\"b", "a\\\\\\\\\\\"b"},
        {"a b\\", "\"a b\\\\\""},
        {"a b\\\\", "\"a b\\\\\\\\\""},
        {"a \\b", "\"a \\b\""},
        {"a \"b\"", "\"a \\\"b\\\"\""},
        {"\"", "\\\""},
        {"\\\"", "\\\\\\\""},
        {"https://h/? \"x\"\\", "\"https://h/? \\\"x\\\"\\\\\""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.argument);
        EXPECT_EQ(quoteArgument(row.argument), row.quoted);
        std::vector<std::string> split = splitCommandLine("rundll32.exe " + row.quoted);
        ASSERT_EQ(split.size(), 2u);
        EXPECT_EQ(split[1], row.argument);
    }
}

TEST(CommandLine, JoinsArgumentsWithSingleSpaces)
{
    std::vector<std::string> arguments{"rundll32.exe", "url.dll,FileProtocolHandler", "https://h/? a"};
    EXPECT_EQ(commandLine(arguments), "rundll32.exe url.dll,FileProtocolHandler \"https://h/? a\"");
    EXPECT_EQ(splitCommandLine(commandLine(arguments)), arguments);
}

// The splitting rule itself, on lines written by hand as the run time's documentation describes them.
TEST(CommandLine, SplitsAsTheCRunTime)
{
    // The program name follows its own rule: in p.exe\"x a the backslash stays and the quote opens
    // a quoted part, which, unclosed, runs to the line's end.
    struct Row
    {
        std::string line;
        std::vector<std::string> arguments;
    } rows[] = {
        {"p", {"p"}},
        {"\"C:\\Program Files\\p.exe\" a", {"C:\\Program Files\\p.exe", "a"}},
        {"C:\\dir\\p.exe\\\"x a", {"C:\\dir\\p.exe\\x a"}},
        {"p  a\t\tb  ", {"p", "a", "b"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p a\\\\b", {"p", "a\\\\b"}},
        {"p a\\\"b", {"p", "a\"b"}},
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"\"", {"p", ""}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        {"p \"a", {"p", "a"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(splitCommandLine(row.line), row.arguments) << row.line;
}

} // namespace
} // namespace zkm
