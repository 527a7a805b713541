// The fallback page, byte for byte.
#include <gtest/gtest.h>

#include "app/settings.hpp"
#include "player/fallback_page.hpp"

namespace zkm
{
namespace
{

// Checks the HTML that fallbackPage builds around a player address, first against the whole
// expected document and then by properties that say which rule broke. The helper here counts
// matches, stepping one byte past each hit, so overlapping ones count too. An empty search text
// would match at each position, end included, so pass a non-empty one.
std::size_t count(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(FallbackPage, IsExactlyTheDocument)
{
    const std::string url = "https://music.example.org/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows";
    // A literal is split after \xA9 wherever an "e" follows, because a hex escape takes in each
    // hex digit it meets and "\xA9e" would no longer be one byte.
    const std::string expected =
        "<!doctype html><html lang=\"fr\"><meta charset=\"utf-8\"><title>ZORVEK KALMIRO MUSIC</title><style>"
        "body{margin:0;background:#160e22;color:#f7f3fc;font:18px/1.7 system-ui;padding:8vw}"
        "h1{color:#e6c888;line-height:1.2}p{max-width:760px}"
        "a{display:inline-block;background:#e6c888;color:#20142a;padding:10px 22px;border-radius:12px;"
        "text-decoration:none}</style><h1>ZORVEK KALMIRO MUSIC</h1>"
        "<p>Le lecteur Music doit \xC3\xAAtre install\xC3\xA9 sur le serveur avant la premi\xC3\xA8re "
        "connexion.</p>"
        "<p>Copiez le dossier <strong>MUSIC</strong> du pack dans <strong>/var/www/html/ZORVEK/KALMIRO/WEB/"
        "</strong>. Le panel KALMIRO fournira vos comptes clients.</p>"
        "<p><a href=\"" +
        url +
        "\">R\xC3\xA9"
        "essayer le lecteur</a></p>"
        "<p>Si les fichiers sont d\xC3\xA9j\xC3\xA0 install\xC3\xA9s, v\xC3\xA9rifiez la connexion Internet "
        "puis "
        "r\xC3\xA9"
        "essayez.</p></html>";
    EXPECT_EQ(fallbackPage(url), expected);
}

TEST(FallbackPage, HasTheListedProperties)
{
    const std::string url(settings::kPlayerUrl);
    const std::string page = fallbackPage(url);
    // 773 is the length in bytes of the fixed text, with each accented letter counting two, so a
    // wording change must update it here and in the empty-address test.
    EXPECT_EQ(page.size(), 773 + url.size());
    EXPECT_TRUE(page.starts_with("<!doctype html>"));
    EXPECT_TRUE(page.ends_with("</html>"));
    EXPECT_EQ(count(page, url), 1u);
    EXPECT_EQ(count(page, "<a href=\"" + url + "\">"), 1u);
    EXPECT_EQ(count(page, "ZORVEK KALMIRO MUSIC"), 2u);
    EXPECT_EQ(count(page, "'"), 0u);
    EXPECT_EQ(count(page, "\n"), 0u);
    EXPECT_EQ(count(page, "> <"), 0u);
    // Both bytes are needed: the "à" of "déjà" is C3 A0, so a search for A0 alone would match it.
    EXPECT_EQ(count(page, "\xC2\xA0"), 0u); // no non-breaking space
    // Nothing from outside: no script, image, external style sheet or font.
    for (std::string_view outside : {"<script", "<img", "<link", "url(", "@import", "src="})
        EXPECT_EQ(count(page, outside), 0u) << outside;
}

TEST(FallbackPage, InsertsTheUrlVerbatim)
{
    EXPECT_EQ(fallbackPage("").size(), 773u);
    // Escaping would turn "&amp;" into "&amp;amp;" and decoding would turn "%41" into "A"; either
    // way the count would drop to 0.
    const std::string odd = "https://h/%41&amp;<b>";
    EXPECT_EQ(count(fallbackPage(odd), odd), 1u);
}

} // namespace
} // namespace zkm
