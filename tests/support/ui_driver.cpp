/*
 * Finds top-level windows by listing them all and filtering by process, then copies what it reads
 * into plain structures. The find functions hand EnumWindows a callback and the address of a local
 * search record, which the callback fills. The waiting functions repeat such a search every 50
 * milliseconds until a match appears or time runs out. The results are snapshots: a window may
 * change or close after it has been read.
 */
#include <windows.h>

#include "tests/support/ui_driver.hpp"

namespace zkm::test
{
namespace
{

std::wstring windowText(HWND window)
{
    wchar_t buffer[4096];
    int length = GetWindowTextW(window, buffer, 4096);
    return std::wstring(buffer, length > 0 ? length : 0);
}

std::wstring className(HWND window)
{
    wchar_t buffer[256];
    int length = GetClassNameW(window, buffer, 256);
    return std::wstring(buffer, length > 0 ? length : 0);
}

// LoadIconW with a null instance returns the shared handle of a system icon, so comparing handles
// is enough to recognise it.
DialogIcon iconOf(HICON icon)
{
    if (icon == nullptr)
        return DialogIcon::None;
    if (icon == LoadIconW(nullptr, IDI_INFORMATION))
        return DialogIcon::Information;
    if (icon == LoadIconW(nullptr, IDI_QUESTION))
        return DialogIcon::Question;
    return DialogIcon::Other;
}

DialogInfo readDialog(HWND window)
{
    DialogInfo info;
    info.window = window;
    GetWindowThreadProcessId(window, &info.processId);
    info.owner = GetWindow(window, GW_OWNER);
    info.caption = windowText(window);
    info.exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    // Goes through the direct children only; controls nested inside another control are not seen.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    {
        std::wstring kind = className(child);
        LONG style = GetWindowLongW(child, GWL_STYLE);
        if (CompareStringOrdinal(kind.c_str(), -1, L"Button", -1, TRUE) == CSTR_EQUAL)
        {
            // The low four bits of the style hold the button's type, so the other style bits are
            // masked off before comparing with BS_DEFPUSHBUTTON. Hidden buttons are left out
            // because a user could not press them.
            if ((style & WS_VISIBLE) != 0)
                info.buttons.push_back(
                    {GetDlgCtrlID(child), windowText(child), (style & 0x0F) == BS_DEFPUSHBUTTON});
        }
        else if (CompareStringOrdinal(kind.c_str(), -1, L"Static", -1, TRUE) == CSTR_EQUAL)
        {
            // The icon and the message are both Static controls and differ by style type. If
            // several hold text, the last non-empty one is kept.
            if ((style & SS_TYPEMASK) == SS_ICON)
                info.icon = iconOf(reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)));
            else if (std::wstring text = windowText(child); !text.empty())
                info.text = text;
        }
    }
    return info;
}

struct Search
{
    // Borrowed from the caller of findDialogs. This is enough because EnumWindows makes all its
    // callbacks before it returns.
    const std::wstring* caption;
    DWORD processId;
    std::vector<DialogInfo> dialogs;
};

BOOL CALLBACK collectDialog(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // The caption must match exactly, case included. The dialog's children are read only after
    // every test has passed.
    if (IsWindowVisible(window) && className(window) == L"#32770" &&
        (search->processId == 0 || processId == search->processId) && windowText(window) == *search->caption)
        search->dialogs.push_back(readDialog(window));
    // TRUE continues the enumeration, so all matches are collected and not just the first.
    return TRUE;
}

struct WindowSearch
{
    DWORD processId;
    std::vector<WindowInfo> windows;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // Unlike collectDialog, this keeps hidden windows too and records their visibility for the
    // caller to judge.
    if (search->processId == 0 || processId == search->processId)
    {
        WindowInfo info;
        info.window = window;
        info.className = className(window);
        info.title = windowText(window);
        GetWindowRect(window, &info.rect);
        info.style = GetWindowLongW(window, GWL_STYLE);
        info.visible = IsWindowVisible(window) != 0;
        search->windows.push_back(info);
    }
    return TRUE;
}

} // namespace

std::vector<DialogInfo> findDialogs(const std::wstring& caption, DWORD processId)
{
    Search search{&caption, processId, {}};
    EnumWindows(collectDialog, reinterpret_cast<LPARAM>(&search));
    return search.dialogs;
}

std::optional<DialogInfo> waitForDialog(const std::wstring& caption, DWORD processId,
                                        DWORD timeoutMilliseconds)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMilliseconds;
    // The search comes before the time check, so even a timeout of 0 looks once. The last pause
    // may run past the deadline by up to 50 milliseconds. Only the first match is considered.
    do
    {
        std::vector<DialogInfo> dialogs = findDialogs(caption, processId);
        // A box is ready once its buttons exist.
        if (!dialogs.empty() && !dialogs.front().buttons.empty())
            return dialogs.front();
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return std::nullopt;
}

bool pressButton(const DialogInfo& dialog, int buttonId)
{
    HWND button = GetDlgItem(dialog.window, buttonId);
    if (button == nullptr)
        return false;
    // Sends the dialog the message a clicked button would send: the id in the low word and
    // BN_CLICKED in the high word. Posting does not wait, so true means the message was queued,
    // not that the box has closed.
    return PostMessageW(dialog.window, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button)) != 0;
}

std::vector<WindowInfo> topLevelWindows(DWORD processId)
{
    WindowSearch search{processId, {}};
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

std::optional<WindowInfo> waitForWindow(const std::wstring& wantedClass, DWORD processId,
                                        DWORD timeoutMilliseconds)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMilliseconds;
    do
    {
        // A window that exists but is still hidden does not count, so the wait goes on until it is
        // shown. The class name is compared with its case.
        for (const WindowInfo& info : topLevelWindows(processId))
            if (info.visible && info.className == wantedClass)
                return info;
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return std::nullopt;
}

} // namespace zkm::test
