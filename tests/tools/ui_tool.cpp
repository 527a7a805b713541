// The end-to-end tests' hands on the Windows side: run under Wine by the Node driver, it reads and moves
// the main window (class "webview") and answers message boxes, printing one JSON line per command.
//   ui_tool window [timeoutMs]          the main window: title, rectangle, minimum track size,
//                                       its monitor's work area
//   ui_tool resize WIDTH HEIGHT         SetWindowPos to that outer size, then the window as above
//   ui_tool close [PID]                 posts WM_CLOSE to the main window (of that process)
//   ui_tool windows                     every main window: title and process id, one line each
//   ui_tool wait-gone NAME [timeoutMs]  waits until no process runs an executable of that file name
//                                       (a program's installer started by it), and how many ran
//   ui_tool minimize | restore          minimises or restores the main window, then the window as above
//   ui_tool click X Y                   a left click at that point of the screen, as the mouse makes it
//   ui_tool key VK...                   presses and releases each virtual key in turn, as the keyboard does
//   ui_tool dialog CAPTION [timeoutMs]  the message box with that caption: text and buttons
//   ui_tool press CAPTION BUTTON_ID     presses a button of that message box
//   ui_tool ping [timeoutMs]            whether the main window answers WM_NULL within the time, and how fast
//   ui_tool taskbar-created             sends the main window the taskbar's "TaskbarButtonCreated", as
//                                       Explorer does once it made the window's button (and on a restart)
//   ui_tool thumb-click ID              sends the main window the command of a click on its thumbnail
//                                       toolbar's button ID (THBN_CLICKED), as the taskbar does
//   ui_tool usage [INTERVAL-MS COUNT]   the main window's process: private bytes, working set and handle
//                                       count, one line per sample
//   ui_tool app-mode dark|light|unset   the user's app mode (AppsUseLightTheme), then, to a main window
//                                       there is, WM_SETTINGCHANGE "ImmersiveColorSet", as Windows sends
// Exit status 0 when the command found what it needed, 1 otherwise.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tlhelp32.h>
#include <vector>

#include "platform/win32/wide.hpp"
#include "tests/support/process_counters.hpp"
#include "tests/support/ui_driver.hpp"
#include "window/display_win.hpp"

namespace
{

using Json = nlohmann::json;
using zkm::win32::fromWide;

constexpr DWORD kDefaultTimeout = 10000;

int print(const Json& value, int status = 0)
{
    std::string line = value.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return status;
}

DWORD timeoutArgument(int count, wchar_t** arguments, int index)
{
    return count > index ? static_cast<DWORD>(std::wcstoul(arguments[index], nullptr, 10)) : kDefaultTimeout;
}

Json describe(HWND window)
{
    Json result;
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    RECT rect{};
    GetWindowRect(window, &rect);
    RECT client{};
    GetClientRect(window, &client);
    // What the window answers when the system asks for its limits (the system packs this message
    // across processes).
    MINMAXINFO limits{};
    limits.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    limits.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    result["title"] = fromWide(title);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    result["processId"] = processId;
    result["left"] = rect.left;
    result["top"] = rect.top;
    result["right"] = rect.right;
    result["bottom"] = rect.bottom;
    result["clientWidth"] = client.right - client.left;
    result["clientHeight"] = client.bottom - client.top;
    // Where the client area lies on the screen, for a test that looks at a screenshot of it.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    result["clientLeft"] = origin.x;
    result["clientTop"] = origin.y;
    result["minTrackWidth"] = limits.ptMinTrackSize.x;
    result["minTrackHeight"] = limits.ptMinTrackSize.y;
    result["style"] = static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE));
    result["visible"] = IsWindowVisible(window) != FALSE;
    result["screenWidth"] = GetSystemMetrics(SM_CXSCREEN);
    result["screenHeight"] = GetSystemMetrics(SM_CYSCREEN);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    result["workArea"] = {monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right,
                          monitor.rcWork.bottom};
    return result;
}

HWND mainWindow(DWORD timeout, DWORD processId = 0)
{
    std::optional<zkm::test::WindowInfo> found = zkm::test::waitForWindow(L"webview", processId, timeout);
    return found ? found->window : nullptr;
}

// How many processes run an executable of that file name (letter case aside).
int processesNamed(const std::wstring& name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int found = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (CompareStringOrdinal(entry.szExeFile, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL)
            ++found;
    CloseHandle(snapshot);
    return found;
}

// Every top-level window of the main window's class, of any process.
std::vector<HWND> mainWindows()
{
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring_view(name) == L"webview")
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

Json describeDialog(const zkm::test::DialogInfo& dialog)
{
    Json buttons = Json::array();
    for (const auto& button : dialog.buttons)
        buttons.push_back(
            {{"id", button.id}, {"text", fromWide(button.text)}, {"isDefault", button.isDefault}});
    return {{"caption", fromWide(dialog.caption)}, {"text", fromWide(dialog.text)}, {"buttons", buttons}};
}

// Private bytes: PrivateUsage, or PagefileUsage where that reads 0 (Wine fills only the older field;
// Windows documents both as the process's commit charge). Handles: GetProcessHandleCount, or the system
// handle table's count where that reads 0 (as under Wine). "counters" says which were read.
Json usage(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    std::optional<zkm::test::ProcessUsage> read = zkm::test::readProcessUsage(processId);
    if (!read)
        return {{"error", "cannot read the process's counters"}};
    std::string counters = "PrivateUsage";
    std::uint64_t privateBytes = read->privateUsage;
    if (privateBytes == 0)
    {
        privateBytes = read->pagefileUsage;
        counters = "PagefileUsage";
    }
    DWORD handles = read->handleCount;
    if (handles == 0)
    {
        if (!read->handlesInTable)
            return {{"error", "cannot read the system handle table"}};
        handles = *read->handlesInTable;
        counters += ", system handle table";
    }
    else
    {
        counters += ", GetProcessHandleCount";
    }
    return {{"privateBytes", privateBytes},
            {"workingSet", read->workingSet},
            {"handles", handles},
            {"counters", counters},
            {"time", GetTickCount64()}};
}

} // namespace

int wmain(int count, wchar_t** arguments)
{
    _setmode(_fileno(stdout), _O_BINARY);
    // Rectangles and sizes in the monitors' own pixels, as the program sees them.
    zkm::declareDpiAwareness();
    if (count < 2)
        return print({{"error", "no command"}}, 2);
    std::wstring command = arguments[1];

    if (command == L"ping")
    {
        HWND window = mainWindow(kDefaultTimeout);
        if (window == nullptr)
            return print({{"error", "no main window"}}, 1);
        DWORD_PTR result = 0;
        auto start = std::chrono::steady_clock::now();
        bool answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL,
                                            timeoutArgument(count, arguments, 2), &result) != 0;
        std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        return print({{"answered", answered}, {"ms", elapsed.count()}}, answered ? 0 : 1);
    }
    if (command == L"usage")
    {
        HWND window = mainWindow(kDefaultTimeout);
        if (window == nullptr)
            return print({{"error", "no main window"}}, 1);
        DWORD interval = timeoutArgument(count, arguments, 2);
        unsigned long samples = count > 3 ? std::wcstoul(arguments[3], nullptr, 10) : 1;
        for (unsigned long i = 0; i < samples; ++i)
        {
            if (i > 0)
                Sleep(interval);
            Json sample = usage(window);
            if (sample.contains("error"))
                return print(sample, 1);
            print(sample);
        }
        return 0;
    }
    if (command == L"wait-gone")
    {
        if (count < 3)
            return print({{"error", "wait-gone needs an executable's file name"}}, 2);
        ULONGLONG deadline = GetTickCount64() + timeoutArgument(count, arguments, 3);
        int first = processesNamed(arguments[2]);
        int running = first;
        while (running != 0 && GetTickCount64() < deadline)
        {
            Sleep(100);
            running = processesNamed(arguments[2]);
        }
        return print({{"runningAtFirst", first}, {"gone", running == 0}}, running == 0 ? 0 : 1);
    }
    if (command == L"windows")
    {
        for (HWND window : mainWindows())
        {
            wchar_t title[512] = {};
            GetWindowTextW(window, title, 512);
            DWORD processId = 0;
            GetWindowThreadProcessId(window, &processId);
            print({{"title", fromWide(title)}, {"processId", processId}});
        }
        return 0;
    }
    if (command == L"window" || command == L"resize" || command == L"close" || command == L"minimize" ||
        command == L"restore")
    {
        DWORD processId = command == L"close" && count > 2
                              ? static_cast<DWORD>(std::wcstoul(arguments[2], nullptr, 10))
                              : 0;
        HWND window = mainWindow(
            command == L"window" ? timeoutArgument(count, arguments, 2) : kDefaultTimeout, processId);
        if (window == nullptr)
            return print({{"error", "no main window"}}, 1);
        if (command == L"resize")
        {
            if (count < 4)
                return print({{"error", "resize needs a width and a height"}}, 2);
            int width = static_cast<int>(std::wcstol(arguments[2], nullptr, 10));
            int height = static_cast<int>(std::wcstol(arguments[3], nullptr, 10));
            SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (command == L"minimize" || command == L"restore")
            ShowWindow(window, command == L"minimize" ? SW_MINIMIZE : SW_RESTORE);
        if (command == L"close")
        {
            PostMessageW(window, WM_CLOSE, 0, 0);
            return print({{"closed", true}});
        }
        return print(describe(window));
    }
    if (command == L"app-mode")
    {
        std::wstring mode = count > 2 ? arguments[2] : L"";
        if (mode != L"dark" && mode != L"light" && mode != L"unset")
            return print({{"error", "app-mode needs dark, light or unset"}}, 2);
        constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
        DWORD light = mode == L"light" ? 1 : 0;
        LSTATUS status = mode == L"unset" ? RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme")
                                          : RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme",
                                                            REG_DWORD, &light, sizeof light);
        if (status != ERROR_SUCCESS && !(mode == L"unset" && status == ERROR_FILE_NOT_FOUND))
            return print({{"error", "the registry refused"}, {"status", status}}, 1);
        HWND window = mainWindow(0);
        DWORD_PTR result = 0;
        bool told = window != nullptr && SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0,
                                                             reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                                                             SMTO_ABORTIFHUNG, kDefaultTimeout, &result) != 0;
        return print({{"told", told}});
    }
    if (command == L"taskbar-created" || command == L"thumb-click")
    {
        HWND window = mainWindow(kDefaultTimeout);
        if (window == nullptr)
            return print({{"error", "no main window"}}, 1);
        if (command == L"taskbar-created")
        {
            SendMessageW(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
            return print({{"sent", true}});
        }
        if (count < 3)
            return print({{"error", "thumb-click needs a button identifier"}}, 2);
        constexpr WORD kClicked = 0x1800; // THBN_CLICKED
        auto id = static_cast<WORD>(std::wcstoul(arguments[2], nullptr, 0));
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, kClicked), 0);
        return print({{"sent", true}});
    }
    if (command == L"click" || command == L"key")
    {
        // Hardware input through the system's queue: it reaches whatever window is under the point or
        // has the focus, as a user's would.
        std::vector<INPUT> inputs;
        if (command == L"click")
        {
            if (count < 4)
                return print({{"error", "click needs a point"}}, 2);
            SetCursorPos(static_cast<int>(std::wcstol(arguments[2], nullptr, 10)),
                         static_cast<int>(std::wcstol(arguments[3], nullptr, 10)));
            for (DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP})
            {
                INPUT input{};
                input.type = INPUT_MOUSE;
                input.mi.dwFlags = flag;
                inputs.push_back(input);
            }
        }
        for (int i = 2; command == L"key" && i < count; ++i)
        {
            for (DWORD flag : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}})
            {
                INPUT input{};
                input.type = INPUT_KEYBOARD;
                input.ki.wVk = static_cast<WORD>(std::wcstoul(arguments[i], nullptr, 0));
                input.ki.dwFlags = flag;
                inputs.push_back(input);
            }
        }
        UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        return print({{"sent", sent}}, sent == inputs.size() ? 0 : 1);
    }
    if (command == L"dialog" || command == L"press")
    {
        if (count < 3)
            return print({{"error", "no caption"}}, 2);
        DWORD timeout = command == L"dialog" ? timeoutArgument(count, arguments, 3) : kDefaultTimeout;
        std::optional<zkm::test::DialogInfo> dialog = zkm::test::waitForDialog(arguments[2], 0, timeout);
        if (!dialog)
            return print({{"error", "no message box"}}, 1);
        if (command == L"press")
        {
            if (count < 4)
                return print({{"error", "no button"}}, 2);
            int button = static_cast<int>(std::wcstol(arguments[3], nullptr, 10));
            bool pressed = zkm::test::pressButton(*dialog, button);
            return print({{"pressed", pressed}}, pressed ? 0 : 1);
        }
        return print(describeDialog(*dialog));
    }
    return print({{"error", "unknown command"}}, 2);
}
