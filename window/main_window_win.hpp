// The main window on Windows, the frame: a "webview" class window whose client area is the engine. It owns
// the Win32 window (its class, procedure and loops, layout and DPI, looks, the taskbar's buttons) and the
// engine host, and forwards to the host what the engine needs of the window.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine_host_win.hpp"
#include "platform/callback_guard.hpp"
#include "platform/clock.hpp"
#include "platform/webview2/loader.hpp"
#include "window/dispatch_queue.hpp"
#include "window/main_window.hpp"
#include "window/network_change_win.hpp"
#include "window/taskbar_buttons.hpp"
#include "window/taskbar_win.hpp"
#include "window/window_layout.hpp"
#include "window/window_looks.hpp"

namespace zkm
{

// Opens the main window and waits for its engine. Null when the engine cannot be requested (the
// diagnostic line is written and the empty window stays on screen); an engine failure ends the process
// with status 1; closing the window before the engine is ready throws.
// `engineRequested` runs once the engine has been asked for its environment, before the wait for it.
std::unique_ptr<MainWindow> openMainWindow(const WindowSettings& settings, const webview2::Loader& loader,
                                           const std::function<void()>& engineRequested = {});

class MainWindowWin final : public MainWindow, private EngineFrame
{
  public:
    explicit MainWindowWin(const WindowSettings& settings);
    ~MainWindowWin() override;
    MainWindowWin(const MainWindowWin&) = delete;
    MainWindowWin& operator=(const MainWindowWin&) = delete;

    void setMinimumSize(int width, int height) override;
    void setTitle(std::string_view title) override;
    void navigate(std::string_view url) override;
    void navigateToString(std::string_view html) override;
    void addDocumentScript(std::string_view script) override;
    void registerPageFunction(std::string_view name, HostFunction function) override;
    bool waitUntil(const std::function<bool()>& done) override;
    void handNewWindowsTo(HostFunction function) override;
    void runLoop() override;
    void requestClose() override;
    void destroyNow() override;
    void post(std::function<void()> action) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> action) override;
    void onEngineRestart(std::function<void()> restarted) override;
    void onConnectivityChange(std::function<void()> changed) override;
    bool leftProgramPage() const override;
    bool engineGaveUp() const override;

    HWND window() const noexcept override
    {
        return m_window;
    }

  private:
    friend std::unique_ptr<MainWindow> openMainWindow(const WindowSettings&, const webview2::Loader&,
                                                      const std::function<void()>&);

    // main_window_win.cpp: the window itself.
    void create();
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    // One message of the loops: the dialog keyboard handling of its top-level window, else dispatched.
    static void dispatch(MSG& message);
    // Keeps the window answering until the first engine is ready.
    void waitForEngine();
    void onTimer(UINT_PTR id);
    void connectivityChanged();
    // The engine's window closes: the engine takes whatever it reports from here on for the close.
    void markClosing();
    void mediaChanged(const MediaFacts& media) override;
    NewEngineLooks newEngineLooks() const override;

    // main_window_shell_win.cpp: how the window belongs on the desktop (window/window_looks.hpp,
    // window/taskbar_buttons.hpp).
    // Reads the app mode and applies what changed: title bar, client area, engine background.
    void followTheme();
    // WM_ERASEBKGND: the theme's background once the window has one; nullopt leaves it to the system.
    std::optional<LRESULT> eraseBackground(HDC dc);
    void sized(WPARAM kind);
    void taskbarCreated();
    void showTaskbarChange();
    void taskbarWaitOver();
    void taskbarClicked(MediaButton button);

    WindowSettings m_settings;
    DWORD m_uiThread = 0;
    HWND m_window = nullptr;
    std::optional<SIZE> m_minimumSize; // logical pixels
    bool m_quitOnDestroy = true;

    // A failure inside a window or engine callback is kept here and ends the loop.
    std::shared_ptr<CallbackGuard> m_guard;
    DispatchQueue m_queue;
    std::function<void()> m_connectivityChanged;
    std::map<UINT_PTR, std::function<void()>> m_timers;
    UINT_PTR m_nextTimer = kFirstActionTimer;
    static constexpr UINT_PTR kTaskbarTimer = 2;
    static constexpr UINT_PTR kFirstActionTimer = 16;
    // The taskbar's media buttons (UI thread only), from what the engine host last said of the page's media.
    SteadyClock m_clock;
    TaskbarButtonsWin m_taskbar;
    MediaFacts m_media;
    TaskbarPace m_taskbarPace{m_clock};
    ThemeFollower m_theme;
    MinimisedWatch m_minimised;
    EngineHost m_engine;
    // Last: its callbacks stop before anything else of this object goes.
    std::unique_ptr<NetworkChangeWatch> m_networkWatch;
};

} // namespace zkm
