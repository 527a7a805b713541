// The engine host: everything of the main window's engine. It owns the engine's environment, controller
// and web view, every subscription, the document scripts, the page functions and their bridge, the
// page's media reports, the browser's exit watches, the program's navigation and the engine's life. The
// window that hosts it (the frame) sees only the surface below; the host sees the frame only through
// EngineFrame.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <wrl/client.h>

#include "engine/browser_exit_watches_win.hpp"
#include "engine/engine_life.hpp"
#include "engine/engine_looks.hpp"
#include "engine/page_lines.hpp"
#include "engine/page_media_win.hpp"
#include "engine/program_navigation.hpp"
#include "page/bridge.hpp"
#include "page/host_function.hpp"
#include "page/media_report.hpp"
#include "page/page_boundary.hpp"
#include "platform/callback_guard.hpp"
#include "platform/clock.hpp"
#include "platform/webview2/handler.hpp"
#include "platform/webview2/interfaces.hpp"
#include "platform/webview2/loader.hpp"

namespace zkm
{

// What the engine host needs of the window it lives in. UI thread only, except post().
class EngineFrame
{
  public:
    // The engine's parent window.
    virtual HWND window() const noexcept = 0;
    // Any thread: runs the action on the window loop.
    virtual void post(std::function<void()> action) = 0;
    // Runs the action from the window loop once `delay` has passed; never after the window is gone.
    virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    // The engine gave up: the window closes, and the program then tells the listener.
    virtual void requestClose() = 0;
    // What the page's media is now: the taskbar's buttons follow it.
    virtual void mediaChanged(const MediaFacts& media) = 0;
    // How a new engine starts: the window's background (none: the engine's own) and whether it shows (none:
    // visible, at the normal memory level).
    struct NewEngineLooks
    {
        std::optional<Colour> background;
        std::optional<EngineShowing> showing;
    };
    virtual NewEngineLooks newEngineLooks() const = 0;

  protected:
    ~EngineFrame() = default;
};

struct EngineSettings
{
    std::string dataFolder;
    bool developerMode = false;
    // The engine takes the focus whenever the window is activated.
    bool focusOnActivation = false;
    // Only documents of this origin (and those loaded from a string) may call the page functions.
    std::string pageOrigin;
};

class EngineHost
{
  public:
    // `guard` keeps any failure inside an engine callback for the window loop to rethrow.
    EngineHost(EngineSettings settings, EngineFrame& frame, std::shared_ptr<CallbackGuard> guard);
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Asks the loader for the first engine. False when the loader would not even ask (the diagnostic line
    // is written); a failure of the engine afterwards ends the process with status 1.
    bool start(const webview2::Loader& loader);
    // Once the first engine is ready: its first document scripts, its size and its settings.
    void configureFirstEngine();
    bool ready() const noexcept
    {
        return m_life.ready();
    }
    bool gaveUp() const noexcept
    {
        return m_life.state() == EngineState::GaveUp;
    }
    // True once a document that the program did not load replaced the one it loaded last.
    bool leftProgramPage() const
    {
        return m_navigation.left();
    }

    // What the frame forwards.
    void fitToWindow();   // the window's client area changed
    void windowMoved();   // the window moved: the engine's pop-ups follow
    void focus();         // the window was activated
    void windowClosing(); // whatever the engine reports from here on is the close
    // The window is destroyed at once: no engine callback runs any more.
    void stop() noexcept;
    void show(const EngineShowing& showing);
    void setBackground(const Colour& background);

    // The program's pages.
    void navigate(std::string_view url);
    void navigateToString(std::string_view html);
    void addDocumentScript(std::string_view script);
    // Any thread.
    void registerPageFunction(std::string_view name, HostFunction function);
    void handNewWindowsTo(HostFunction function);
    // The engine was lost and is being started again: `restarted` decides what the new one shows.
    void onRestart(std::function<void()> restarted);
    // Runs the page's handler of a media action (a taskbar button's click).
    void sendMediaCommand(MediaAction action);

  private:
    // engine_host_win.cpp: starting an engine and its subscriptions.
    // A handler that calls `function` with the engine's arguments while this object lives and the engine
    // that it was given to is the present one.
    template <class Interface, class Function>
    Microsoft::WRL::ComPtr<Interface> engineHandler(Function function);
    // The same, for every engine this object has had: the engine's life decides by the engine's number.
    template <class Interface, class Function>
    Microsoft::WRL::ComPtr<Interface> lifetimeHandler(Function function);
    enum class EngineStart
    {
        Requested,
        Refused, // none: the diagnostic line is written
    };
    EngineStart startEngine(EngineId engine);
    void giveBackgroundAtCreation();
    void onEnvironment(EngineId engine, HRESULT result, ICoreWebView2Environment* environment);
    void createController(EngineId engine);
    HRESULT requestController(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
    void onController(EngineId engine, HRESULT result, ICoreWebView2Controller* controller);
    void subscribe();
    void applySettings();
    void onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args);
    void onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
    struct Page
    {
        bool html = false; // NavigateToString's text, else Navigate's address
        std::wstring content;
    };
    void load(const Page& page);
    void showPage();
    void addScriptToEngine(const std::wstring& script);
    void scriptConfirmed(HRESULT result);

    // engine_host_life_win.cpp: the engine's life carried out.
    // What an event brings along: the objects an engine completed with.
    struct Arrival
    {
        Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment;
        Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller;
        Microsoft::WRL::ComPtr<ICoreWebView2> webView;
    };
    // The one way into the engine's life: hands the event to it, takes what the event brought along where
    // the decision wants it, and carries the decision out. The failure's line is written when the decision
    // says so (a failure that only comes from the close writes nothing).
    void enter(const EngineEvent& event, std::string_view failureLine = {}, Arrival arrival = {});
    void carryOut(const EngineDecision& decision);
    void adoptController(Arrival arrival, const EngineDecision& decision);
    void onProcessFailed(EngineId engine, ICoreWebView2ProcessFailedEventArgs* args);
    void onBrowserExited(EngineId engine, ICoreWebView2Environment* sender,
                         ICoreWebView2BrowserProcessExitedEventArgs* args);
    void watchBrowserExit(EngineId engine);
    void startExitWait();
    void startRestartPause(std::chrono::milliseconds pause);
    void configureNewEngine();
    void releaseEngine();
    void lookAfterNewEngine();
    void followPlaying();
    void setMemoryLevel(MemoryLevel level);
    static EngineLifeSettings lifeSettings();

    // engine_host_pages_win.cpp: the page functions' host side.
    // Whether the document that posted a web message may call the page functions; writes the diagnostic
    // line when not. Null: the engine could not name the document.
    bool acceptsMessagesFrom(const wchar_t* source);
    // A web message of a document that may call the page functions; null when it is not a string.
    void onWebMessage(const wchar_t* text);
    void executeScript(const std::string& script);

    // The page's media changed: the taskbar and the memory level follow.
    void mediaChanged(const MediaFacts& media);

    EngineSettings m_settings;
    EngineFrame& m_frame;
    PermissionTable m_permissions;

    // Engine callbacks may arrive after this object is gone (a notice's message loop still delivers
    // them): handlers share the guard and hold only a weak mark of this object's life.
    std::shared_ptr<CallbackGuard> m_guard;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

    // Page functions may be registered from any thread.
    std::mutex m_pageFunctionsMutex;
    std::map<std::string, HostFunction> m_pageFunctions;
    // UI thread only from here on.
    PageBridge m_bridge;
    HostFunction m_newWindows;
    // The lines pages can cause, each kind bounded; the counts of those left out come on the window's
    // timers.
    SteadyClock m_pageLineClock;
    PageLines m_pageLines;

    Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_controller;
    Microsoft::WRL::ComPtr<ICoreWebView2> m_webView;
    bool m_focusPending = false;

    const webview2::Loader* m_loader = nullptr;
    SteadyClock m_clock;
    EngineLife m_life{m_clock, lifeSettings()};
    ProgramNavigation m_navigation;
    BrowserExitWatches m_exitWatches;
    // The wait for a lost browser's exit report: its number, so that a wait that was stopped or replaced
    // ends nothing when its time comes.
    unsigned m_exitWait = 0;
    bool m_exitWaiting = false;
    std::vector<std::wstring> m_documentScripts; // every one, for a new engine
    // The present engine's scripts it has not confirmed yet, and whether a page waits for them.
    unsigned m_scriptsUnconfirmed = 0;
    bool m_pageWaits = false;
    std::optional<Page> m_page; // what the program loaded last
    std::function<void()> m_engineRestarted;
    PageMedia m_media;
    // What the window asked last of the engine's showing, and the memory level the present engine was
    // told (none: its own, normal).
    std::optional<EngineShowing> m_showing;
    std::optional<MemoryLevel> m_appliedMemory;
    // Whether the program set the engine's background variable.
    bool m_backgroundVariableSet = false;
};

template <class Interface, class Function>
Microsoft::WRL::ComPtr<Interface> EngineHost::lifetimeHandler(Function function)
{
    return webview2::makeHandler<Interface>(
        m_guard, [alive = std::weak_ptr<int>(m_lifetime), function = std::move(function)](auto... arguments) {
            if (!alive.expired())
                function(arguments...);
        });
}

template <class Interface, class Function>
Microsoft::WRL::ComPtr<Interface> EngineHost::engineHandler(Function function)
{
    // A lost engine may still deliver what it had under way: it must not reach the new one's state.
    return lifetimeHandler<Interface>(
        [this, engine = m_life.engine(), function = std::move(function)](auto... arguments) {
            if (engine == m_life.engine() && m_life.ready())
                function(arguments...);
        });
}

} // namespace zkm
