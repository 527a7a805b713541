// The notices: the only texts the program shows outside its pages, as native message boxes.
#pragma once

#include <string_view>

namespace zkm
{

enum class NoticeKind
{
    Information, // OK button, information icon
    Question,    // Yes and No buttons, question-mark icon
};

struct Notice
{
    std::string_view text;
    NoticeKind kind;
};

// Apostrophes are U+2019 and accented letters precomposed, written here as their UTF-8 bytes.
inline constexpr Notice kDataFolderNotice{"Impossible de pr\xC3\xA9parer les donn\xC3\xA9"
                                          "es de l\xE2\x80\x99"
                                          "application.",
                                          NoticeKind::Information};
inline constexpr Notice kRuntimeQuestion{"Microsoft Edge WebView2 est n\xC3\xA9"
                                         "cessaire. Ouvrir son t\xC3\xA9l\xC3\xA9"
                                         "chargement officiel ?",
                                         NoticeKind::Question};
inline constexpr Notice kWindowFailureNotice{
    "Impossible d\xE2\x80\x99ouvrir le lecteur. V\xC3\xA9rifiez WebView2 puis relancez l\xE2\x80\x99"
    "application.",
    NoticeKind::Information};
inline constexpr Notice kStartupFailureNotice{
    "Le lecteur n\xE2\x80\x99"
    "a pas pu d\xC3\xA9marrer. V\xC3\xA9rifiez Microsoft Edge WebView2 et relancez ZORVEK KALMIRO MUSIC.",
    NoticeKind::Information};
// The engine's processes failed more often than the window recovers from.
inline constexpr Notice kEngineFailingNotice{
    "Le moteur d\xE2\x80\x99"
    "affichage s\xE2\x80\x99"
    "arr\xC3\xAAte \xC3\xA0 r\xC3\xA9p\xC3\xA9tition. V\xC3\xA9rifiez Microsoft Edge WebView2 puis relancez "
    "l\xE2\x80\x99"
    "application.",
    NoticeKind::Information};

// Shows a message box without owner, captioned with the product name, and waits for the user.
// True only when the user chose Yes; OK, No and a failure of the box give false.
bool message(std::string_view text, NoticeKind kind);

} // namespace zkm
