// The frame: the main window's class, its window procedure and its loops; what it forwards to the engine
// host.
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "platform/win32/system_error.hpp"
#include "platform/win32/wide.hpp"
#include "window/display_win.hpp"
#include "window/main_window_win.hpp"
#include "window/system_looks_win.hpp"

namespace zkm
{
namespace
{

constexpr wchar_t kClassName[] = L"webview";
// LR_DEFAULTSIZE | LR_SHARED: the group's image for the system's icon size, owned by the system.
constexpr UINT kIconLoadFlags = 0x8040;

void registerWindowClass(HINSTANCE instance, int iconResource, WNDPROC procedure)
{
    HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON, 0, 0, kIconLoadFlags);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(icon);
    windowClass.hIconSm = static_cast<HICON>(icon);
    windowClass.lpszClassName = kClassName;
    // Registered once per process; a second registration fails harmlessly.
    RegisterClassExW(&windowClass);
}

} // namespace

MainWindowWin::MainWindowWin(const WindowSettings& settings)
    : m_settings(settings), m_uiThread(GetCurrentThreadId()),
      m_guard(std::make_shared<CallbackGuard>([] { PostQuitMessage(0); })),
      // The wake-up goes to the window, not to the thread: the system's own modal loops (a message box,
      // the system menu, moving or sizing by the frame) dispatch window messages but drop thread messages.
      // Once the window is gone nothing is woken, and nothing more runs.
      m_queue([this] { PostMessageW(m_window, WM_APP, 0, 0); }),
      m_engine(EngineSettings{settings.engineDataFolder, settings.developerMode, settings.focusOnActivation,
                              settings.pageOrigin},
               *this, m_guard)
{
}

MainWindowWin::~MainWindowWin()
{
    // The window may outlive this object only when the process is about to end; its procedure must
    // then find no state behind it.
    if (m_window != nullptr && IsWindow(m_window))
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
}

void MainWindowWin::create()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    registerWindowClass(instance, m_settings.iconResource, &MainWindowWin::windowProcedure);

    // Sizes and centring are the settings' logical pixels at the DPI of the primary monitor, where the
    // window opens.
    WindowPlacement placement = placeWindow(m_settings, primaryDisplay());
    int x = placement.systemChoosesPosition ? CW_USEDEFAULT : placement.x;
    int y = placement.systemChoosesPosition ? CW_USEDEFAULT : placement.y;
    std::wstring title = win32::toWide(m_settings.title).value_or(L"");
    m_window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, x, y, placement.width,
                               placement.height, nullptr, nullptr, instance, nullptr);
    if (m_window == nullptr)
        throw std::runtime_error("CreateWindowExW: " + win32::systemMessage(GetLastError()));
    // Messages sent during creation found no state and got the default handling.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Run elevated, the window still hears the taskbar: Explorer runs at a lower integrity level, and the
    // system filters its messages out unless the window lets these two in (the buttons' creation, and a
    // click, which arrives as WM_COMMAND and is read only for the buttons' identifiers).
    ChangeWindowMessageFilterEx(m_window, m_taskbar.createdMessage(), MSGFLT_ALLOW, nullptr);
    ChangeWindowMessageFilterEx(m_window, WM_COMMAND, MSGFLT_ALLOW, nullptr);
    // Before it is shown: in dark mode its frame and client area are never drawn light first.
    followTheme();

    ShowWindow(m_window, SW_SHOW);
    UpdateWindow(m_window);
    SetFocus(m_window);
}

std::unique_ptr<MainWindow> openMainWindow(const WindowSettings& settings, const webview2::Loader& loader,
                                           const std::function<void()>& engineRequested)
{
    auto window = std::make_unique<MainWindowWin>(settings);
    window->create();
    // The loader would not even ask: the line is written, and the program tells the listener.
    if (!window->m_engine.start(loader))
        return nullptr;
    if (engineRequested)
        engineRequested();
    window->waitForEngine();
    window->m_engine.configureFirstEngine();
    return window;
}

void MainWindowWin::waitForEngine()
{
    // The window stays responsive meanwhile: it can be moved, resized and closed.
    MSG message{};
    while (!m_engine.ready())
    {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1)
        {
            // A failure inside a callback ended the wait: that failure is the one to report.
            m_guard->rethrowIfFailed();
            throw std::runtime_error("the main window was closed before the engine was ready");
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

LRESULT CALLBACK MainWindowWin::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<MainWindowWin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // No exception crosses the system's frames: the guard keeps it and ends the loop.
    return self->m_guard->run([&] { return self->handle(message, wParam, lParam); }, LRESULT(0));
}

LRESULT MainWindowWin::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Registered at run time: no case label.
    if (message != 0 && message == m_taskbar.createdMessage())
    {
        taskbarCreated();
        return 0;
    }
    switch (message)
    {
    case WM_DESTROY:
        // Whatever the engine reports from here on (a controller's creation aborted by the window's end
        // comes inside DestroyWindow) is the close.
        markClosing();
        if (m_quitOnDestroy)
            PostQuitMessage(0);
        return 0;
    case WM_APP:
        // Posted work, taken whole and run in posting order outside the lock. After a failure the loop
        // is ending: nothing more runs.
        if (!m_guard->failed())
            m_queue.runPending();
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        m_engine.windowMoved();
        return 0;
    case WM_SIZE:
        sized(wParam);
        m_engine.fitToWindow();
        return 0;
    case WM_ERASEBKGND:
        if (std::optional<LRESULT> erased = eraseBackground(reinterpret_cast<HDC>(wParam)))
            return *erased;
        return DefWindowProcW(m_window, message, wParam, lParam);
    case WM_SETTINGCHANGE:
        if (isThemeChange(lParam))
            followTheme();
        return DefWindowProcW(m_window, message, wParam, lParam);
    case WM_ACTIVATE:
        // The low word says how the window changed; the high word only whether it is minimised.
        if (LOWORD(wParam) != WA_INACTIVE && m_settings.focusOnActivation)
            m_engine.focus();
        return 0;
    case WM_COMMAND:
        if (std::optional<MediaButton> button = TaskbarButtonsWin::clicked(wParam))
            taskbarClicked(*button);
        return 0;
    case WM_CLOSE:
        markClosing();
        DestroyWindow(m_window);
        return 0;
    case WM_TIMER:
        // Nothing more runs once a callback has failed: the loop is ending.
        if (!m_guard->failed())
            onTimer(static_cast<UINT_PTR>(wParam));
        return 0;
    case WM_POWERBROADCAST:
        // Back from sleep: the network the page needs may have changed meanwhile.
        if (wParam == PBT_APMRESUMEAUTOMATIC)
            connectivityChanged();
        return TRUE;
    case WM_GETMINMAXINFO:
        if (m_minimumSize && m_minimumSize->cx > 0 && m_minimumSize->cy > 0)
        {
            // The recorded minimum is in logical pixels: at the window's present DPI, within its monitor.
            Display display = displayOfWindow(m_window);
            PixelSize minimum =
                minimumTrackSize(m_minimumSize->cx, m_minimumSize->cy, display.dpi, display.workArea);
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {minimum.width, minimum.height};
        }
        return 0;
    case WM_DPICHANGED: {
        // Moved to a monitor with another scale factor: the system's suggestion keeps the window's
        // logical size; WM_SIZE then fits the engine to the new client area.
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        m_taskbar.dpiChanged(LOWORD(wParam));
        SetWindowPos(m_window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_NCLBUTTONDOWN:
        SetFocus(m_window);
        return DefWindowProcW(m_window, message, wParam, lParam);
    default:
        return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

void MainWindowWin::setMinimumSize(int width, int height)
{
    // Only recorded: the system asks for it with WM_GETMINMAXINFO whenever the size changes.
    m_minimumSize = SIZE{width, height};
}

void MainWindowWin::setTitle(std::string_view title)
{
    std::wstring text = win32::toWide(title).value_or(L"");
    SetWindowTextW(m_window, text.c_str());
}

void MainWindowWin::dispatch(MSG& message)
{
    HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && IsDialogMessageW(root, &message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

bool MainWindowWin::waitUntil(const std::function<bool()>& done)
{
    // Asleep until a message comes: whatever makes `done` hold posts one (see the interface), so the
    // condition is looked at once per message and never on a timer.
    MSG message{};
    while (!done())
    {
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            if (message.message == WM_QUIT)
            {
                // Ended by a failure inside a callback, or by the window's end: the close of a user.
                m_queue.close();
                m_guard->rethrowIfFailed();
                return false;
            }
            dispatch(message);
        }
    }
    return true;
}

void MainWindowWin::runLoop()
{
    MSG message{};
    for (;;)
    {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1)
        {
            m_queue.close();
            throw std::runtime_error("GetMessageW: " + win32::systemMessage(GetLastError()));
        }
        if (got == 0)
            break;
        dispatch(message);
    }
    // Whatever is still queued now is never run.
    m_queue.close();
    m_guard->rethrowIfFailed();
}

void MainWindowWin::requestClose()
{
    PostMessageW(m_window, WM_CLOSE, 0, 0);
}

void MainWindowWin::destroyNow()
{
    // A message box runs a message loop of its own, which a quit message ends at once: the one the
    // window's destruction would post, or one that a failing callback has posted already. Neither may
    // reach the start-up failure notice that follows, nor may posted work or an engine event run
    // under it.
    m_queue.close();
    m_engine.stop();
    m_quitOnDestroy = false;
    if (m_window != nullptr && IsWindow(m_window))
    {
        markClosing();
        DestroyWindow(m_window);
    }
    MSG message{};
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
    {
    }
}

void MainWindowWin::post(std::function<void()> action)
{
    m_queue.post(std::move(action));
}

void MainWindowWin::postAfter(std::chrono::milliseconds delay, std::function<void()> action)
{
    UINT_PTR id = m_nextTimer++;
    auto milliseconds =
        static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, 0x7FFFFFFF));
    if (SetTimer(m_window, id, milliseconds, nullptr) == 0)
        return;
    m_timers.emplace(id, std::move(action));
}

void MainWindowWin::onTimer(UINT_PTR id)
{
    if (id == kTaskbarTimer)
        return taskbarWaitOver();
    auto found = m_timers.find(id);
    if (found == m_timers.end())
        return;
    KillTimer(m_window, id);
    std::function<void()> action = std::move(found->second);
    m_timers.erase(found);
    action();
}

void MainWindowWin::markClosing()
{
    m_engine.windowClosing();
}

void MainWindowWin::onConnectivityChange(std::function<void()> changed)
{
    m_connectivityChanged = std::move(changed);
    // The system reports on a thread of its own: the news goes to the UI thread through the queue.
    m_networkWatch = std::make_unique<NetworkChangeWatch>([this] {
        post([this] {
            if (m_connectivityChanged)
                m_connectivityChanged();
        });
    });
}

void MainWindowWin::connectivityChanged()
{
    if (m_connectivityChanged)
        m_connectivityChanged();
}

// What the program asks of its pages goes to the engine host.
void MainWindowWin::navigate(std::string_view url)
{
    m_engine.navigate(url);
}

void MainWindowWin::navigateToString(std::string_view html)
{
    m_engine.navigateToString(html);
}

void MainWindowWin::addDocumentScript(std::string_view script)
{
    m_engine.addDocumentScript(script);
}

void MainWindowWin::registerPageFunction(std::string_view name, HostFunction function)
{
    m_engine.registerPageFunction(name, std::move(function));
}

void MainWindowWin::handNewWindowsTo(HostFunction function)
{
    m_engine.handNewWindowsTo(std::move(function));
}

void MainWindowWin::onEngineRestart(std::function<void()> restarted)
{
    m_engine.onRestart(std::move(restarted));
}

bool MainWindowWin::leftProgramPage() const
{
    return m_engine.leftProgramPage();
}

bool MainWindowWin::engineGaveUp() const
{
    return m_engine.gaveUp();
}

} // namespace zkm
