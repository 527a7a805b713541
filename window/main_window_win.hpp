// The main window on Windows: a "webview" class window whose client area is the WebView2 controller.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <wrl/client.h>

#include "links/bridge.hpp"
#include "platform/callback_guard.hpp"
#include "platform/webview2/interfaces.hpp"
#include "platform/webview2/loader.hpp"
#include "window/dispatch_queue.hpp"
#include "window/main_window.hpp"
#include "window/window_layout.hpp"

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
    // A handler that calls `function` with the engine's arguments while this object lives.
    template <class Interface, class Function>
    Microsoft::WRL::ComPtr<Interface> engineHandler(Function function);
    EngineStart startEngine(const webview2::Loader& loader);
    void waitForEngine();
    void onEnvironment(HRESULT result, ICoreWebView2Environment* environment);
    void onController(HRESULT result, ICoreWebView2Controller* controller);
    void subscribe();
    void applySettings();
    void onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args);
    void onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
    // main_window_pages_win.cpp: the page functions' host side.
    // Whether the document that posted a web message may call the page functions; writes the diagnostic
    // line when not. Null: the engine could not name the document.
    bool acceptsMessagesFrom(const wchar_t* source);
    // Every web message of the top-level document; nullopt when it is not a string.
    void onWebMessage(const wchar_t* text); // null: the message is not a string
    void executeScript(const std::string& script);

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

    Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_controller;
    Microsoft::WRL::ComPtr<ICoreWebView2> m_webView;
    bool m_ready = false;
    bool m_quitOnDestroy = true;
    bool m_focusPending = false;
};

} // namespace zkm
