// Notices as real message boxes, read and answered by the UI driver from another thread.
#include <windows.h>

#include <future>
#include <gtest/gtest.h>

#include "app/notices.hpp"
#include "tests/support/ui_driver.hpp"

namespace zkm
{
namespace
{

// Checks what a notice looks like on screen and what its answer returns. Each test goes through
// answer(), which starts a driver thread and then shows the notice on the test's own thread. The
// driver finds the box by caption and process, records it and presses a button, which lets the
// blocked call return. The tests then compare the recorded box and the returned bool.
const std::wstring kCaption = L"ZORVEK KALMIRO MUSIC";

// Shows the notice on this thread while the driver reads the box and presses `button`.
std::pair<bool, test::DialogInfo> answer(std::string_view text, NoticeKind kind, int button)
{
    // Must start before message(), which blocks until the box is closed. A deferred launch would
    // run only at driver.get(), too late to press anything.
    auto driver = std::async(std::launch::async, [button] {
        std::optional<test::DialogInfo> box = test::waitForDialog(kCaption, GetCurrentProcessId(), 20000);
        if (box)
            test::pressButton(*box, button);
        return box;
    });
    bool result = message(text, kind);
    std::optional<test::DialogInfo> box = driver.get();
    if (!box)
        ADD_FAILURE() << "no message box appeared";
    // Without a box an empty DialogInfo is returned, so the caller's expectations fail instead of
    // reading an empty optional.
    return {result, box.value_or(test::DialogInfo{})};
}

// Keeps the order of the buttons, so comparing the result checks their count, identity and order
// together.
std::vector<int> buttonIds(const test::DialogInfo& box)
{
    std::vector<int> ids;
    for (const test::DialogButton& button : box.buttons)
        ids.push_back(button.id);
    return ids;
}

TEST(MessageBox, InformationNoticeHasOkAndTheInformationIcon)
{
    auto [result, box] = answer(kWindowFailureNotice.text, NoticeKind::Information, IDOK);
    EXPECT_FALSE(result);
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(
        box.text,
        L"Impossible d\u2019ouvrir le lecteur. V\u00e9rifiez WebView2 puis relancez l\u2019application.");
    EXPECT_EQ(buttonIds(box), std::vector<int>{IDOK});
    EXPECT_EQ(box.icon, test::DialogIcon::Information);
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.exStyle & WS_EX_TOPMOST, 0);
}

TEST(MessageBox, QuestionOffersYesAndNoWithYesAsDefault)
{
    auto [yes, box] = answer(kRuntimeQuestion.text, NoticeKind::Question, IDYES);
    EXPECT_TRUE(yes);
    EXPECT_EQ(box.text,
              L"Microsoft Edge WebView2 est n\u00e9cessaire. Ouvrir son t\u00e9l\u00e9chargement officiel ?");
    EXPECT_EQ(buttonIds(box), (std::vector<int>{IDYES, IDNO}));
    // Fatal, because the next lines index both buttons.
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_TRUE(box.buttons[0].isDefault);
    EXPECT_FALSE(box.buttons[1].isDefault);
    EXPECT_EQ(box.icon, test::DialogIcon::Question);
    EXPECT_EQ(box.owner, nullptr);

    auto [no, ignored] = answer(kRuntimeQuestion.text, NoticeKind::Question, IDNO);
    EXPECT_FALSE(no);
}

TEST(MessageBox, TextWithNulShowsAnEmptyMessage)
{
    // The explicit length of 12 (6 + the NUL + 5) carries the NUL into the view; a plain literal
    // would end at "before".
    auto [result, box] = answer(std::string_view("before\0after", 12), NoticeKind::Information, IDOK);
    EXPECT_FALSE(result);
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(box.text, L"");
}

} // namespace
} // namespace zkm
