// The program lookup over a fake file system: candidates, the current directory, "path" and its errors.
#include <gtest/gtest.h>

#include "links/fake_opener_platform.hpp"
#include "links/program_lookup.hpp"

namespace zkm
{
namespace
{

// Both messages carry the looked-up name, so they fit only a lookup of "rundll32.exe", and they
// are compared to the last character.
const std::string kNotFound = "exec: \"rundll32.exe\": executable file not found in %PATH%";
// Expected for a hit in the current directory as well as for one in a relative directory of the
// path.
const std::string kRelative =
    "exec: \"rundll32.exe\": cannot run executable found relative to current directory";

// The order of the list matters as much as its content: the bare name comes first, then one name
// per extension in the order given.
TEST(ProgramLookup, CandidateNamesComeFromPathExt)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ(candidateNames("p", std::nullopt), (Names{"p", "p.com", "p.exe", "p.bat", "p.cmd"}));
    // An empty PATHEXT counts as a missing one and gives the default extensions, not the bare name
    // alone.
    EXPECT_EQ(candidateNames("p", ""), (Names{"p", "p.com", "p.exe", "p.bat", "p.cmd"}));
    // Empty parts are skipped, letters become lower case and a missing dot is added: "Bat" gives
    // "p.bat".
    EXPECT_EQ(candidateNames("p", ";.EXE;;Bat;"), (Names{"p", "p.exe", "p.bat"}));
}

TEST(ProgramLookup, PathIsSplitOutsideQuotes)
{
    using Dirs = std::vector<std::string>;
    EXPECT_EQ(pathDirectories(""), Dirs{});
    // Empty entries are dropped rather than read as the current directory.
    EXPECT_EQ(pathDirectories(";C:\\a;;C:\\b;"), (Dirs{"C:\\a", "C:\\b"}));
    // Quotes are removed wherever they stand, and a semicolon between them does not split: the
    // first entry keeps its ";b", while the empty pair inside the second vanishes and leaves
    // "C:\cd".
    EXPECT_EQ(pathDirectories("\"C:\\a;b\";C:\\c\"\"d"), (Dirs{"C:\\a;b", "C:\\cd"}));
    // An entry that is empty once its quotes are gone is dropped too.
    EXPECT_EQ(pathDirectories("\"\";x"), (Dirs{"x"}));
}

TEST(ProgramLookup, VariablesAreMatchedInAnyLetterCase)
{
    // The first match wins, so "Path" hides "PATH". The name ends at the first equals sign after
    // its first character, which lets "=C:" be a name and keeps "1=2" whole as a value.
    std::vector<std::string> environment{"=C:=C:\\work", "Path=C:\\a", "PATH=C:\\b", "x=1=2"};
    EXPECT_EQ(findVariable(environment, "path"), "C:\\a");
    EXPECT_EQ(findVariable(environment, "X"), "1=2");
    EXPECT_EQ(findVariable(environment, "=C:"), "C:\\work");
    // The whole name has to match; the beginning of "Path" is not enough.
    EXPECT_EQ(findVariable(environment, "PAT"), std::nullopt);
}

struct Case
{
    const char* name;
    std::vector<std::string> variables;
    // Two paths with the same nonzero identity are one file, which is how the rows model links and
    // differently spelled paths.
    std::vector<std::pair<std::string, std::uint64_t>> files; // identity 0: cannot be examined
    std::string expected;                                     // the full path, or the error text
};

TEST(ProgramLookup, FindsTheProgramOrSaysWhyNot)
{
    // The rows take C:\work as the current directory. A hit there, or in a relative directory, is
    // held back until an absolute directory yields a hit: the same identity gives the absolute
    // path, another identity or none gives kRelative. With PATH=C:\link, identities 5 and 5 give
    // "C:\link\rundll32.exe", but 0 and 0 give kRelative, because two files that cannot be
    // examined do not count as equal.
    const Case cases[] = {
        {"first directory of the path that holds it",
         {"PATH=C:\\none;C:\\Windows\\system32;C:\\other"},
         {{"C:\\Windows\\system32\\rundll32.exe", 1}, {"C:\\other\\rundll32.exe", 2}},
         "C:\\Windows\\system32\\rundll32.exe"},
        {"path name in lower case, quoted directory with a separator at the end",
         {"path=\"C:\\Win;dows\\\""},
         {{"C:\\Win;dows\\rundll32.exe", 1}},
         "C:\\Win;dows\\rundll32.exe"},
        {"an extension of PATHEXT when the bare name is missing",
         {"PATH=C:\\bin", "PATHEXT=.EXE"},
         {{"C:\\bin\\rundll32.exe.exe", 1}},
         "C:\\bin\\rundll32.exe.exe"},
        {"a directory of the program's name is no hit",
         {"PATH=C:\\a;C:\\b"},
         {{"C:\\b\\rundll32.exe", 2}},
         "C:\\b\\rundll32.exe"},
        {"nothing anywhere", {"PATH=C:\\a"}, {}, kNotFound},
        {"no path variable", {}, {}, kNotFound},
        {"only in the current directory", {"PATH=C:\\a"}, {{"C:\\work\\rundll32.exe", 1}}, kRelative},
        {"in the current directory and another file on the path",
         {"PATH=C:\\Windows"},
         {{"C:\\work\\rundll32.exe", 1}, {"C:\\Windows\\rundll32.exe", 2}},
         kRelative},
        {"the current directory is on the path: the same file",
         {"PATH=C:\\WORK"},
         {{"C:\\work\\rundll32.exe", 1}},
         "C:\\WORK\\rundll32.exe"},
        {"the same file through another path",
         {"PATH=C:\\link"},
         {{"C:\\work\\rundll32.exe", 5}, {"C:\\link\\rundll32.exe", 5}},
         "C:\\link\\rundll32.exe"},
        {"a file that cannot be examined",
         {"PATH=C:\\link"},
         {{"C:\\work\\rundll32.exe", 0}, {"C:\\link\\rundll32.exe", 0}},
         kRelative},
        {"NoDefaultCurrentDirectoryInExePath, even empty, skips the current directory",
         {"PATH=C:\\Windows", "NODEFAULTCURRENTDIRECTORYINEXEPATH="},
         {{"C:\\work\\rundll32.exe", 1}, {"C:\\Windows\\rundll32.exe", 2}},
         "C:\\Windows\\rundll32.exe"},
        {"a relative directory of the path", {"PATH=bin"}, {{"C:\\work\\bin\\rundll32.exe", 1}}, kRelative},
        {"a relative directory, then the same file from an absolute one",
         {"PATH=bin;C:\\work\\bin", "NoDefaultCurrentDirectoryInExePath=1"},
         {{"C:\\work\\bin\\rundll32.exe", 1}},
         "C:\\work\\bin\\rundll32.exe"},
        {"a relative directory, then another file",
         {"PATH=.\\bin;C:\\Windows"},
         {{"C:\\work\\bin\\rundll32.exe", 1}, {"C:\\Windows\\rundll32.exe", 2}},
         kRelative},
        {"a drive without separator is relative",
         {"PATH=C:bin"},
         {{"C:\\work\\bin\\rundll32.exe", 1}},
         kRelative},
        {"a UNC directory is absolute",
         {"PATH=\\\\server\\share"},
         {{"\\\\server\\share\\rundll32.exe", 1}},
         "\\\\server\\share\\rundll32.exe"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        FakeOpenerPlatform platform;
        platform.variables = test.variables;
        // Present in every row, so each one with C:\a on its path also checks that a directory of
        // that name is passed over.
        platform.addDirectory("C:\\a\\rundll32.exe");
        for (const auto& [path, identity] : test.files)
            platform.addFile(path, identity);
        Result<std::string> found = lookupProgram("rundll32.exe", platform);
        // One string serves both outcomes: the path on success, the message on failure.
        EXPECT_EQ(found ? *found : found.error().message, test.expected);
    }
}

TEST(ProgramLookup, CurrentDirectoryIsNotSearchedWhenTheVariableExists)
{
    FakeOpenerPlatform platform;
    // The value "0" does not switch the variable off; its presence alone counts.
    platform.variables = {"NoDefaultCurrentDirectoryInExePath=0", "PATH=C:\\Windows"};
    platform.addFile("C:\\Windows\\rundll32.exe", 1);
    ASSERT_TRUE(lookupProgram("rundll32.exe", platform));
    // The exact list shows that nothing in the current directory was asked about, and that the
    // search stopped at the bare name without trying the extensions.
    EXPECT_EQ(platform.queries, std::vector<std::string>{"C:\\Windows\\rundll32.exe"});
}

} // namespace
} // namespace zkm
