// The main window on Windows: a "webview" class window whose client area is the WebView2 controller.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <wrl/client.h>

#include "page/bridge.hpp"
#include "platform/callback_guard.hpp"
#include "platform/clock.hpp"
#include "platform/webview2/interfaces.hpp"
#include "platform/webview2/loader.hpp"
#include "window/diagnostic.hpp"
#include "window/dispatch_queue.hpp"
#include "window/engine_life.hpp"
#include "window/engine_recovery.hpp"
#include "window/main_window.hpp"
#include "window/network_change_win.hpp"
#include "window/page_lines.hpp"
#include "window/program_navigation.hpp"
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

class MainWindowWin final : public MainWindow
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

    HWND window() const noexcept
    {
        return m_window;
    }

  private:
    friend std::unique_ptr<MainWindow> openMainWindow(const WindowSettings&, const webview2::Loader&,
                                                      const std::function<void()>&);

    enum class EngineStart
    {
        Requested,
        Refused, // none: the diagnostic line is written
    };

    // main_window_win.cpp: the window itself.
    void create();
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void fitEngineToClientArea();
    // One message of the loops: the dialog keyboard handling of its top-level window, else dispatched.
    static void dispatch(MSG& message);

    // main_window_engine_win.cpp: the engine.
    // A handler that calls `function` with the engine's arguments while this object lives and the engine
    // that it was given to is the present one.
    template <class Interface, class Function>
    Microsoft::WRL::ComPtr<Interface> engineHandler(Function function);
    // The same, for every engine this object has had: the engine's life decides by the engine's number.
    template <class Interface, class Function>
    Microsoft::WRL::ComPtr<Interface> lifetimeHandler(Function function);
    EngineStart startEngine(const webview2::Loader& loader, EngineId engine);
    void waitForEngine();
    void onEnvironment(EngineId engine, HRESULT result, ICoreWebView2Environment* environment);
    void createController(EngineId engine);
    void onController(EngineId engine, HRESULT result, ICoreWebView2Controller* controller);
    void subscribe();
    void applySettings();
    void onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args);
    void onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
    // main_window_recovery_win.cpp: the engine's life carried out.
    struct Page
    {
        bool html = false; // NavigateToString's text, else Navigate's address
        std::wstring content;
    };
    void load(const Page& page);
    void showPage();
    // Hands the event to the engine's life and carries out its decision. A failure's line is written when
    // the decision ends the program or gives up; a failure that only comes from the close writes nothing.
    void decide(const EngineEvent& event, std::string_view failureLine = {});
    void carryOut(const EngineDecision& decision);
    void onProcessFailed(EngineId engine, ICoreWebView2ProcessFailedEventArgs* args);
    void onBrowserExited(EngineId engine, ICoreWebView2Environment* sender,
                         ICoreWebView2BrowserProcessExitedEventArgs* args);
    void watchBrowserExit(EngineId engine);
    void forgetBrowserExit(EngineId engine);
    void configureNewEngine();
    void releaseEngine();
    void markClosing();
    static EngineLifeSettings lifeSettings();
    void onTimer(UINT_PTR id);
    void connectivityChanged();
    // main_window_looks_win.cpp: the window's looks and costs (window/window_looks.hpp).
    // Reads the app mode and applies what changed: title bar, client area, engine background.
    void followTheme();
    // WM_ERASEBKGND: the theme's background once the window has one; nullopt leaves it to the system.
    std::optional<LRESULT> eraseBackground(HDC dc);
    void sized(WPARAM kind);
    // A new engine starts as the window is: its background, and hidden while the window is minimised.
    void lookAfterNewEngine();
    void showEngine(const EngineShowing& showing);
    void setEngineBackground(const ThemeLooks& looks);
    // main_window_pages_win.cpp: the page functions' host side.
    // Whether the document that posted a web message may call the page functions; writes the diagnostic
    // line when not. Null: the engine could not name the document.
    bool acceptsMessagesFrom(const wchar_t* source);
    // Every web message of the top-level document; nullopt when it is not a string.
    void onWebMessage(const wchar_t* text); // null: the message is not a string
    void executeScript(const std::string& script);
    // main_window_media_win.cpp: the taskbar's media buttons.
    // Whether the web message that is not a string is the media script's report; refused ones count.
    bool takeMediaReport(const wchar_t* source, ICoreWebView2WebMessageReceivedEventArgs* args);
    void documentAudioChanged(ICoreWebView2* webView);
    void mediaDocumentGone();
    void mediaEngineGone();
    void taskbarCreated();
    void mediaChanged();
    void taskbarWaitOver();
    void taskbarClicked(MediaButton button);

    WindowSettings m_settings;
    PermissionTable m_permissions;
    DWORD m_uiThread = 0;
    HWND m_window = nullptr;
    std::optional<SIZE> m_minimumSize; // logical pixels

    // Engine callbacks may arrive after this object is gone (a notice's message loop still delivers
    // them): handlers share the guard and hold only a weak mark of this object's life.
    std::shared_ptr<CallbackGuard> m_guard;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    DispatchQueue m_queue;
    // Guarded by the dispatch queue's lock.
    std::map<std::string, HostFunction> m_pageFunctions;
    // UI thread only.
    PageBridge m_bridge;
    HostFunction m_newWindows;
    // The lines pages can cause, each kind bounded; the counts of those left out come on the window's
    // timers.
    SteadyClock m_pageLineClock;
    PageLines m_pageLines{m_pageLineClock, writeDiagnostic,
                          [this](std::chrono::milliseconds delay, std::function<void()> action) {
                              postAfter(delay, std::move(action));
                          }};

    Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_controller;
    Microsoft::WRL::ComPtr<ICoreWebView2> m_webView;
    bool m_quitOnDestroy = true;
    bool m_focusPending = false;

    // The session (UI thread only).
    const webview2::Loader* m_loader = nullptr;
    SteadyClock m_clock;
    EngineLife m_life{m_clock, lifeSettings()};
    ProgramNavigation m_navigation;
    // The exit report registrations still wanted, by engine.
    struct ExitWatch
    {
        Microsoft::WRL::ComPtr<ICoreWebView2Environment5> environment;
        EventRegistrationToken token{};
    };
    std::map<EngineId, ExitWatch> m_exitWatches;
    std::vector<std::wstring> m_documentScripts; // every one, for a new engine
    std::optional<Page> m_page;                  // what the program loaded last
    std::function<void()> m_engineRestarted;
    std::function<void()> m_connectivityChanged;
    std::map<UINT_PTR, std::function<void()>> m_timers;
    UINT_PTR m_nextTimer = kFirstActionTimer;
    static constexpr UINT_PTR kBrowserExitTimer = 1;
    static constexpr UINT_PTR kFirstActionTimer = 16;
    // The taskbar's media buttons (UI thread only).
    TaskbarButtonsWin m_taskbar;
    MediaFacts m_media;
    TaskbarPace m_taskbarPace{m_clock};
    static constexpr UINT_PTR kTaskbarTimer = 2;
    ThemeFollower m_theme;
    MinimisedWatch m_minimised;
    // Last: its callbacks stop before anything else of this object goes.
    std::unique_ptr<NetworkChangeWatch> m_networkWatch;
};

} // namespace zkm
