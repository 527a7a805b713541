// The real program under Wine with the stand-in engine beside it: the window the user sees while the
// engine starts and after, its minimum size, closing it, and every way the engine start can fail.
#include <windows.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>

#include "platform/win32/wide.hpp"
#include "tests/support/engine_driver.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_driver.hpp"

namespace zkm
{
namespace
{

// Starts the built program as a child process from a fresh temporary folder and judges it from
// outside: by its window, its message boxes, its exit status and its output. Installed puts the
// executable and the engine library side by side and hands over environment variables, the knobs
// that delay or fail a chosen step of the engine start. A test then waits for a window title or a
// dialog, posts a close or presses a button where needed, and waits for the exit. Tests that must
// know which engine call is under way create the EngineDriver before the program and accept its
// connection afterwards.
const std::wstring kProduct = L"ZORVEK KALMIRO MUSIC";
const std::wstring kTitle = L"ZORVEK KALMIRO MUSIC \u00B7 1.0.1";
// Expected when the engine request is refused at once; the next notice belongs to a window closed
// before the engine is ready. Accents and apostrophes are escaped, so the exact comparison does
// not depend on the source file's encoding.
const std::wstring kWindowFailureNotice =
    L"Impossible d\u2019ouvrir le lecteur. V\u00e9rifiez WebView2 puis relancez l\u2019application.";
const std::wstring kStartupFailureNotice =
    L"Le lecteur n\u2019a pas pu d\u00e9marrer. V\u00e9rifiez Microsoft Edge "
    L"WebView2 et relancez ZORVEK KALMIRO MUSIC.";

// The program and the stand-in engine copied into a folder of their own.
struct Installed
{
    test::TempFolder folder;
    test::TempFolder appData;

    // A failed copy is recorded with EXPECT because ASSERT returns from its function, which
    // GoogleTest does not allow in a constructor.
    Installed()
    {
        EXPECT_TRUE(test::copyFile(test::buildFile(L"bin\\ZORVEK_KALMIRO_MUSIC.exe"),
                                   folder / L"ZORVEK_KALMIRO_MUSIC.exe"));
        EXPECT_TRUE(
            test::copyFile(test::buildFile(L"engine\\WebView2Loader.dll"), folder / L"WebView2Loader.dll"));
    }

    // Declare the Installed before the process it starts: locals are destroyed in reverse order,
    // so the process object goes before the folders it uses.
    std::unique_ptr<test::ChildProcess> start(std::vector<std::pair<std::wstring, std::wstring>> knobs = {})
    {
        knobs.emplace_back(L"LOCALAPPDATA", appData.path());
        test::ProcessOptions options;
        options.application = folder / L"ZORVEK_KALMIRO_MUSIC.exe";
        options.commandLine = L"ZORVEK_KALMIRO_MUSIC.exe";
        options.currentDirectory = folder.path();
        options.environment = test::environmentWith(knobs);
        return std::make_unique<test::ChildProcess>(options);
    }
};

// Waiting for the window alone is not enough, since its title changes once the engine is ready.
// The loop looks at least once, even with a timeout of 0, and gives nullopt when the title never
// matched.
std::optional<test::WindowInfo> waitForTitle(DWORD processId, const std::wstring& title,
                                             DWORD timeoutMilliseconds)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMilliseconds;
    do
    {
        std::optional<test::WindowInfo> window = test::waitForWindow(L"webview", processId, 0);
        if (window && window->title == title)
            return window;
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return std::nullopt;
}

// One diagnostic line: the local date and time, then the message.
bool isDiagnosticLine(const std::string& output, const std::string& message)
{
    // The whole output must match, so a second line or any text before the date fails. The message
    // enters the pattern unescaped and must therefore hold no characters special to regular
    // expressions.
    return std::regex_match(output,
                            std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )" + message + "\r?\n"));
}

TEST(ProgramWindow, ShowsTheProductNameWhileTheEngineStartsThenTheTitleAndClosesWithStatusZero)
{
    Installed installed;
    // The delay keeps the first title up long enough for a poll every 50 ms to catch it.
    auto process = installed.start({{L"ZKM_ENGINE_DELAY", L"5000"}});
    std::optional<test::WindowInfo> starting = waitForTitle(process->id(), kProduct, 30000);
    ASSERT_TRUE(starting);
    // The frame is 1366 by 850 (1643 - 277 and 965 - 115) with its centre at 960, 540, the middle
    // of a 1920 by 1080 screen.
    EXPECT_EQ(starting->rect.left, 277);
    EXPECT_EQ(starting->rect.top, 115);
    EXPECT_EQ(starting->rect.right, 1643);
    EXPECT_EQ(starting->rect.bottom, 965);
    // The style is a set of several bits; comparing with the full mask requires all of them, where
    // a non-zero test would accept one.
    EXPECT_EQ(starting->style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);

    std::optional<test::WindowInfo> ready = waitForTitle(process->id(), kTitle, 30000);
    ASSERT_TRUE(ready);
    // The minimum track size the system asks for while the user drags the frame.
    MINMAXINFO info{};
    DWORD_PTR answer = 0;
    // The window belongs to another process; Windows carries the structure across and back for
    // this system message. If the window hangs, the call gives up, info stays zero and the checks
    // below fail.
    SendMessageTimeoutW(ready->window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info), SMTO_ABORTIFHUNG,
                        5000, &answer);
    EXPECT_EQ(info.ptMinTrackSize.x, 900);
    EXPECT_EQ(info.ptMinTrackSize.y, 640);

    PostMessageW(ready->window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process->wait(30000), 0u);
    EXPECT_EQ(process->output(), "");
    EXPECT_TRUE(test::findDialogs(kProduct, process->id()).empty());
}

TEST(ProgramWindow, AnEngineFailureWhileStartingEndsWithStatusOneAndItsDiagnosticLine)
{
    // The rows follow the order of the start: environment, controller, reading the settings,
    // changing one. The codes differ so that the line is seen to carry the code of the failing
    // step; "put" names none and is expected as 80004005.
    struct Row
    {
        const wchar_t* knob;
        const wchar_t* value;
        std::string line;
    } rows[] = {
        {L"ZKM_ENGINE_ENVIRONMENT", L"80004005", "Creating environment failed with 80004005"},
        {L"ZKM_ENGINE_CONTROLLER", L"8007000e", "Creating controller failed with 8007000e"},
        {L"ZKM_ENGINE_SETTINGS", L"get:80004002", "Getting the engine settings failed with 80004002"},
        {L"ZKM_ENGINE_SETTINGS", L"put", "Setting AreDefaultContextMenusEnabled failed with 80004005"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.line);
        Installed installed;
        auto process = installed.start({{row.knob, row.value}});
        // Nobody answers a dialog here, so a notice would hold the program and fail this wait.
        // After the exit the output is complete.
        EXPECT_EQ(process->wait(30000), 1u);
        EXPECT_TRUE(isDiagnosticLine(process->output(), row.line)) << process->output();
    }
}

// Microsoft's loader, when the first completion fails, asks the runtime again with the very pointers the
// program gave it, after the program's call has long returned; the stand-in engine does the same.
TEST(ProgramWindow, TheEngineRequestsArgumentsOutliveTheCallUntilTheCompletion)
{
    test::EngineDriver driver;
    Installed installed;
    auto process = installed.start({{L"ZKM_ENGINE_RETRY", L"1"}, {L"ZKM_ENGINE_ENVIRONMENT", L"80004005"}});
    ASSERT_TRUE(driver.accept());
    test::EngineDriver::Json first = driver.nextCall("CreateCoreWebView2EnvironmentWithOptions");
    // Reports the arguments as read through the same pointers later; had the program released them
    // after its call, the folder could no longer be relied on to match the first.
    test::EngineDriver::Json again = driver.nextCall("CreateCoreWebView2EnvironmentWithOptions");
    EXPECT_EQ(process->wait(30000), 1u);
    ASSERT_TRUE(again.is_object());
    EXPECT_TRUE(again.value("again", false));
    std::string folder = win32::fromWide(installed.appData.path()) + "\\ZORVEK-KALMIRO-MUSIC\\WebView2";
    EXPECT_EQ(first.value("userDataFolder", ""), folder);
    EXPECT_EQ(again.value("userDataFolder", ""), folder);
    EXPECT_TRUE(again["browserExecutableFolder"].is_null());
}

TEST(ProgramWindow, ARefusedEngineRequestShowsTheWindowFailureNoticeOverTheEmptyWindow)
{
    Installed installed;
    auto process = installed.start({{L"ZKM_ENGINE_CREATE", L"80070005"}});
    std::optional<test::DialogInfo> box = test::waitForDialog(kProduct, process->id(), 30000);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, kWindowFailureNotice);
    // Looked up before the button is pressed, because the program ends once the notice is
    // answered.
    std::optional<test::WindowInfo> empty = test::waitForWindow(L"webview", process->id(), 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title, kProduct);
    test::pressButton(*box, IDOK);
    // Status 0, unlike the status 1 of a failure reported later by a completion; here the
    // diagnostic line is what records the refusal.
    EXPECT_EQ(process->wait(30000), 0u);
    EXPECT_TRUE(isDiagnosticLine(process->output(), "Result: 80070005")) << process->output();
}

// Whichever step of the engine start is under way. A controller creation under way fails with E_ABORT
// inside the window's destruction, its handler called before DestroyWindow returns (as Microsoft
// documents, and as the stand-in engine does): that is the close, not a failure of the engine.
TEST(ProgramWindow, ClosingTheWindowWhileTheEngineStartsGivesTheStartUpFailureNotice)
{
    struct Row
    {
        const wchar_t* delayKnob;
        std::string pendingCall;
    } rows[] = {
        {L"ZKM_ENGINE_DELAY", "CreateCoreWebView2EnvironmentWithOptions"},
        {L"ZKM_ENGINE_CONTROLLER_DELAY", "CreateCoreWebView2Controller"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pendingCall);
        test::EngineDriver driver;
        Installed installed;
        auto process = installed.start({{row.delayKnob, L"60000"}});
        ASSERT_TRUE(driver.accept());
        // The close must fall inside the step named by the row, so the test first waits until the
        // engine has received that call.
        ASSERT_TRUE(driver.nextCall(row.pendingCall, 30000).is_object());
        std::optional<test::WindowInfo> starting = waitForTitle(process->id(), kProduct, 30000);
        ASSERT_TRUE(starting);
        PostMessageW(starting->window, WM_CLOSE, 0, 0);
        std::optional<test::DialogInfo> box = test::waitForDialog(kProduct, process->id(), 30000);
        ASSERT_TRUE(box) << "exit status " << process->wait(0).value_or(STILL_ACTIVE)
                         << ", output: " << process->output();
        EXPECT_EQ(box->text, kStartupFailureNotice);
        // The window is already gone when this notice comes, whereas the refused request shows its
        // notice over the window.
        EXPECT_FALSE(test::waitForWindow(L"webview", process->id(), 0));
        test::pressButton(*box, IDOK);
        EXPECT_EQ(process->wait(30000), 0u);
        EXPECT_EQ(process->output(), "");
        // Confirms that the close really aborted a pending controller creation. The other row
        // never reaches a controller, so it has nothing to abort.
        if (row.pendingCall == "CreateCoreWebView2Controller")
        {
            std::vector<test::EngineDriver::Json> rest = driver.messages(5000);
            EXPECT_TRUE(std::ranges::any_of(rest, [](const test::EngineDriver::Json& message) {
                return message.value("engine", "") == "controllerAborted";
            })) << "the close came before the creation completed";
        }
    }
}

} // namespace
} // namespace zkm
