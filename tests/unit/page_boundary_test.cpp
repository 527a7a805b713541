// Which documents may call the page functions, and the lines that report what the boundary refuses.
#include <gtest/gtest.h>

#include "page/page_boundary.hpp"

namespace zkm
{
namespace
{

constexpr std::string_view kOrigin = "https://music.example";

TEST(PageBoundary, OnlyThePageOriginAndDocumentsLoadedFromAStringMayCall)
{
    struct Row
    {
        std::string source;
        bool allowed;
    } rows[] = {
        {"https://music.example/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows", true},
        {"https://music.example", true},
        {"https://music.example?q", true},
        {"https://music.example#top", true},
        {"about:blank", true},
        {"data:text/html;charset=utf-8;base64,PGh0bWw+", true},
        // Another site, however close its address.
        {"https://music.example.other.example/", false},
        {"https://music.examplex/", false},
        {"https://music.example:8443/", false},
        {"https://music.example@other.example/", false},
        {"https://user@music.example/", false},
        {"http://music.example/", false},
        {"wss://music.example/", false},
        {"https://other.example/?https://music.example/", false},
        {"HTTPS://MUSIC.EXAMPLE/", false}, // the engine writes scheme and host in lower case
        // Not the engine's names for a document loaded from a string.
        {"about:blank#x", false},
        {"about:srcdoc", false},
        {"blob:https://music.example/1", false},
        {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(mayCallPageFunctions(row.source, kOrigin), row.allowed) << row.source;
    // A window without a page origin accepts only its own string documents.
    EXPECT_FALSE(mayCallPageFunctions("https://music.example/", ""));
    EXPECT_TRUE(mayCallPageFunctions("about:blank", ""));
}

TEST(PageBoundary, OnlyThePageOriginMayReportMedia)
{
    struct Row
    {
        std::string source;
        bool allowed;
    } rows[] = {
        {"https://music.example/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows", true},
        {"https://music.example", true},
        // The built-in page has no media; another site's reports never reach the taskbar.
        {"about:blank", false},
        {"data:text/html;charset=utf-8;base64,PGh0bWw+", false},
        {"https://music.example.other.example/", false},
        {"https://music.example:8443/", false},
        {"http://music.example/", false},
        {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(mayReportMedia(row.source, kOrigin), row.allowed) << row.source;
    EXPECT_FALSE(mayReportMedia("about:blank", ""));
    EXPECT_FALSE(mayReportMedia("https://music.example/", ""));
}

TEST(PageBoundary, LinesShowAnAddressCutToAFewHundredBytesAtACharacterBoundary)
{
    EXPECT_EQ(refusedMessageLine("https://other.example/"),
              "web message refused: its document is not the program's (https://other.example/)");
    EXPECT_EQ(refusedNewWindowLine("https://outside.example/tab"),
              "new window refused: no user action asked for it (https://outside.example/tab)");
    // 199 bytes, then a two-byte character across the cut.
    std::string longAddress =
        "https://other.example/" + std::string(177, 'a') + "\xC3\xA9" + std::string(1 << 20, 'b');
    for (const std::string& line : {refusedMessageLine(longAddress), refusedNewWindowLine(longAddress)})
    {
        EXPECT_LT(line.size(), 300u);
        EXPECT_NE(line.find(std::string(177, 'a') + "...)"), std::string::npos) << line;
    }
}

TEST(PageBoundary, OnlyClipboardReadingIsDeniedEverythingElseIsLeftToTheEngine)
{
    PermissionTable table;
    EXPECT_EQ(table.stateFor(6), 2);
    for (int kind : {0, 1, 2, 3, 5, 7, 12, 13, -1})
    {
        SCOPED_TRACE(kind);
        EXPECT_EQ(table.stateFor(kind), 0);
    }
}

} // namespace
} // namespace zkm
