// The fallback page: a self-contained document (no outside resource) that tells the operator where the
// player's files belong on the server, with a link to try the player again.
#include "player/fallback_page.hpp"

namespace zkm
{
namespace
{

// The document around the player URL. No whitespace between tags; head and body come from the parser.
constexpr std::string_view kBeforeUrl =
    "<!doctype html><html lang=\"fr\"><meta charset=\"utf-8\"><title>ZORVEK KALMIRO MUSIC</title>"
    "<style>"
    "body{margin:0;background:#160e22;color:#f7f3fc;font:18px/1.7 system-ui;padding:8vw}"
    "h1{color:#e6c888;line-height:1.2}"
    "p{max-width:760px}"
    "a{display:inline-block;background:#e6c888;color:#20142a;padding:10px 22px;border-radius:12px;"
    "text-decoration:none}"
    "</style><h1>ZORVEK KALMIRO MUSIC</h1>"
    "<p>Le lecteur Music doit être installé sur le serveur avant la première connexion.</p>"
    "<p>Copiez le dossier <strong>MUSIC</strong> du pack dans "
    "<strong>/var/www/html/ZORVEK/KALMIRO/WEB/</strong>. Le panel KALMIRO fournira vos comptes clients.</p>"
    "<p><a href=\"";
constexpr std::string_view kAfterUrl =
    "\">Réessayer le lecteur</a></p>"
    "<p>Si les fichiers sont déjà installés, vérifiez la connexion Internet puis réessayez.</p>"
    "</html>";

} // namespace

std::string fallbackPage(std::string_view playerUrl)
{
    std::string page;
    page.reserve(kBeforeUrl.size() + playerUrl.size() + kAfterUrl.size());
    page += kBeforeUrl;
    page += playerUrl;
    page += kAfterUrl;
    return page;
}

} // namespace zkm
