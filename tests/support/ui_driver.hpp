// The Windows-side UI driver of the tests: finds top-level windows and message boxes, reads them, and
// presses their buttons, as a user would.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace zkm::test
{

enum class DialogIcon
{
    None,
    Information,
    Question,
    Other,
};

struct DialogButton
{
    int id = 0;
    std::wstring text;
    bool isDefault = false; // drawn as the default push button
};

struct DialogInfo
{
    HWND window = nullptr;
    DWORD processId = 0;
    HWND owner = nullptr;
    std::wstring caption;
    std::wstring text;
    std::vector<DialogButton> buttons;
    // Known only for boxes of the test's own process: icon handles differ between processes.
    DialogIcon icon = DialogIcon::None;
    LONG exStyle = 0;
};

struct WindowInfo
{
    HWND window = nullptr;
    std::wstring className;
    std::wstring title;
    RECT rect{};
    LONG style = 0;
    bool visible = false;
};

// The visible message boxes (class "#32770") of the process (0: any process) with that caption.
std::vector<DialogInfo> findDialogs(const std::wstring& caption, DWORD processId);
// Waits until one such box is on screen.
std::optional<DialogInfo> waitForDialog(const std::wstring& caption, DWORD processId,
                                        DWORD timeoutMilliseconds);
// Presses the button with that control id (IDOK, IDYES, IDNO...).
bool pressButton(const DialogInfo& dialog, int buttonId);

std::vector<WindowInfo> topLevelWindows(DWORD processId);
std::optional<WindowInfo> waitForWindow(const std::wstring& className, DWORD processId,
                                        DWORD timeoutMilliseconds);

} // namespace zkm::test
