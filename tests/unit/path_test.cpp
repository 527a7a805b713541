// Lexical path joining and cleaning with Windows rules, and the data folder built from LOCALAPPDATA.
#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "platform/path.hpp"

namespace zkm
{
namespace
{

TEST(Path, CleansLexically)
{
    struct Row
    {
        const char* input;
        const char* cleaned;
    } rows[] = {
        {"", "."},
        {".", "."},
        {"a", "a"},
        {"a\\\\b\\", "a\\b"},
        {"a/b/c", "a\\b\\c"},
        {"a/./b/.", "a\\b"},
        {"a\\b\\..\\c", "a\\c"},
        {"a\\..", "."},
        {"..\\a", "..\\a"},
        {"..\\..\\a\\..\\..", "..\\..\\.."},
        {"\\..\\a", "\\a"},
        {"C:\\", "C:\\"},
        {"C:", "C:."},
        {"C:\\..\\..\\x", "C:\\x"},
        {"C:/Users//ana/./AppData/", "C:\\Users\\ana\\AppData"},
        {"C:relative\\..\\x", "C:x"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"\\\\server\\share\\..\\x", "\\\\server\\share\\x"},
        {"//server/share/a/../b", "\\\\server\\share\\b"},
        {"./C:x", ".\\C:x"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(cleanPath(row.input), row.cleaned) << "input: " << row.input;
}

TEST(Path, JoinsWithOneBackslashAndCleans)
{
    EXPECT_EQ(joinPath("C:\\Users\\ana\\AppData\\Local", "X"), "C:\\Users\\ana\\AppData\\Local\\X");
    EXPECT_EQ(joinPath("C:\\Local\\\\", "X"), "C:\\Local\\X");
    EXPECT_EQ(joinPath("C:", "X"), "C:\\X");
    EXPECT_EQ(joinPath("C:\\", "X"), "C:\\X");
    EXPECT_EQ(joinPath("", "X"), "X");
    EXPECT_EQ(joinPath("a", ""), "a");
    EXPECT_EQ(joinPath("", ""), "");
    EXPECT_EQ(joinPath("a\\b\\..", "X"), "a\\X");
}

TEST(Path, DataFolderFollowsLocalAppData)
{
    struct Row
    {
        std::optional<std::string> localAppData;
        const char* dataFolder;
    } rows[] = {
        {std::nullopt, "ZORVEK-KALMIRO-MUSIC"},
        {"", "ZORVEK-KALMIRO-MUSIC"},
        {"C:\\Users\\ana\\AppData\\Local", "C:\\Users\\ana\\AppData\\Local\\ZORVEK-KALMIRO-MUSIC"},
        {"C:\\Users\\ana\\AppData\\Local\\", "C:\\Users\\ana\\AppData\\Local\\ZORVEK-KALMIRO-MUSIC"},
        {"C:/Users/ana/AppData/Local/", "C:\\Users\\ana\\AppData\\Local\\ZORVEK-KALMIRO-MUSIC"},
        {"C:\\Users\\ana\\.\\AppData\\..\\Local", "C:\\Users\\ana\\Local\\ZORVEK-KALMIRO-MUSIC"},
        {"D:\\", "D:\\ZORVEK-KALMIRO-MUSIC"},
        {"\\\\files\\home\\ana", "\\\\files\\home\\ana\\ZORVEK-KALMIRO-MUSIC"},
        {"\\\\files\\home", "\\\\files\\home\\ZORVEK-KALMIRO-MUSIC"},
        {"relative\\dir", "relative\\dir\\ZORVEK-KALMIRO-MUSIC"},
        {"..", "..\\ZORVEK-KALMIRO-MUSIC"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(dataFolderPath(row.localAppData), row.dataFolder)
            << "LOCALAPPDATA: " << row.localAppData.value_or("(unset)");
}

} // namespace
} // namespace zkm
