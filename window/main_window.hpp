// The main window as the rest of the program sees it: one top-level window whose client area is the
// engine. The Win32/WebView2 implementation lives in the _win files of this folder.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "page/host_function.hpp"
#include "platform/result.hpp"

namespace zkm
{

struct WindowSettings
{
    std::string title;
    int width = 0; // outer size in pixels; 0 gives 640 by 480
    int height = 0;
    bool centre = false;
    bool focusOnActivation = false;
    bool developerMode = false;
    std::string engineDataFolder;
    int iconResource = 1;
    // Only documents of this origin (as the URL standard serialises it) and those the window loads from
    // a string may call the page functions; every other document's messages are refused.
    std::string pageOrigin;
};

class MainWindow
{
  public:
    virtual ~MainWindow() = default;

    virtual void setMinimumSize(int width, int height) = 0;
    virtual void setTitle(std::string_view title) = 0;
    virtual void navigate(std::string_view url) = 0;
    virtual void navigateToString(std::string_view html) = 0;
    virtual void addDocumentScript(std::string_view script) = 0;
    virtual void registerPageFunction(std::string_view name, HostFunction function) = 0;
    // Takes and dispatches the thread's messages until `done` holds, so that the window keeps answering.
    // `done` is looked at after each message only: what makes it hold must also wake the thread (post()).
    // False when the window was closed meanwhile; an unexpected failure inside a callback is rethrown.
    virtual bool waitUntil(const std::function<bool()>& done) = 0;
    // A page's request for a new window never opens one: its address goes to `function` instead, which
    // may refuse it.
    virtual void handNewWindowsTo(HostFunction function) = 0;
    // Returns once the window has been destroyed. An unexpected failure inside a callback ends the
    // loop and is rethrown here.
    virtual void runLoop() = 0;
    virtual void requestClose() = 0;
    // UI thread: destroys the window at once and leaves nothing behind (no close, no quit message, no
    // posted work, no engine callback) that could end a message box shown next.
    virtual void destroyNow() = 0;
    // Any thread: queues the action for the UI thread's window loop.
    virtual void post(std::function<void()> action) = 0;
    // UI thread: runs the action from the window loop once `delay` has passed; never after the window is
    // gone.
    virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> action) = 0;

    // The session: what may happen while the window is open for hours. Each function runs on the UI
    // thread.
    // The engine was lost and is being started again: `restarted` decides what to show in it (navigate or
    // navigateToString), which the window loads once the new engine is ready. Without it, the window
    // loads the page it showed.
    virtual void onEngineRestart(std::function<void()> restarted) = 0;
    // The network changed or the computer resumed from sleep.
    virtual void onConnectivityChange(std::function<void()> changed) = 0;
    // True once a document that the program did not load has replaced the one it loaded last (a link
    // of the page, for example).
    virtual bool leftProgramPage() const = 0;
    // True once the engine failed more often than the window recovers from: the window is gone and the
    // loop has ended.
    virtual bool engineGaveUp() const = 0;
};

} // namespace zkm
