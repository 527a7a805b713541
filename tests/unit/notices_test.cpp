// The catalogue of notices, byte for byte.
#include <gtest/gtest.h>

#include "app/notices.hpp"

namespace zkm
{
namespace
{

// Compares each notice constant with a second copy of its text, its length in bytes and its kind,
// then looks at which notices carry the product name. A change of wording therefore has to be made
// in the catalogue and here, together with the byte count. The checks are expectations, not
// assertions, so one run reports each row that differs.
TEST(Notices, TextsAreExactlyTheCatalogue)
{
    struct Row
    {
        Notice notice;
        std::string_view text; // UTF-8, written with the characters themselves
        // Bytes, not characters: the first text has 52 characters, its two "é" add one byte each
        // and its "’" adds two, which gives 56.
        std::size_t bytes;
        NoticeKind kind;
    } rows[] = {
        {kDataFolderNotice, "Impossible de préparer les données de l’application.", 56,
         NoticeKind::Information},
        {kRuntimeQuestion, "Microsoft Edge WebView2 est nécessaire. Ouvrir son téléchargement officiel ?", 79,
         NoticeKind::Question},
        {kWindowFailureNotice,
         "Impossible d’ouvrir le lecteur. Vérifiez WebView2 puis relancez l’application.", 83,
         NoticeKind::Information},
        {kStartupFailureNotice,
         "Le lecteur n’a pas pu démarrer. Vérifiez Microsoft Edge WebView2 et relancez ZORVEK KALMIRO MUSIC.",
         102, NoticeKind::Information},
        {kEngineFailingNotice,
         "Le moteur d’affichage s’arrête à répétition. Vérifiez Microsoft Edge WebView2 puis relancez "
         "l’application.",
         117, NoticeKind::Information},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(row.notice.text, row.text);
        // The number does not depend on how the compiler reads the source; a wrong encoding could
        // alter both literals alike and leave the comparison above passing.
        EXPECT_EQ(row.notice.text.size(), row.bytes) << row.text;
        EXPECT_EQ(row.notice.kind, row.kind) << row.text;
        // Typographic apostrophes only, no line breaks.
        EXPECT_EQ(row.notice.text.find('\''), std::string_view::npos) << row.text;
        // Searching for a single byte is sound in UTF-8, where the bytes of a multi-byte character
        // are all 0x80 or above.
        EXPECT_EQ(row.notice.text.find('\n'), std::string_view::npos) << row.text;
    }
}

TEST(Notices, OnlyTheStartUpFailureNamesTheProduct)
{
    // The first word alone is searched for, so a partial product name is caught too. The constants
    // are listed by hand, and a new notice needs its own line.
    EXPECT_EQ(kDataFolderNotice.text.find("ZORVEK"), std::string_view::npos);
    EXPECT_EQ(kRuntimeQuestion.text.find("ZORVEK"), std::string_view::npos);
    EXPECT_EQ(kWindowFailureNotice.text.find("ZORVEK"), std::string_view::npos);
    EXPECT_EQ(kEngineFailingNotice.text.find("ZORVEK"), std::string_view::npos);
    EXPECT_NE(kStartupFailureNotice.text.find("ZORVEK KALMIRO MUSIC"), std::string_view::npos);
}

} // namespace
} // namespace zkm
