// The stand-in engine's entry into its COM objects.
#pragma once

#include <windows.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <wrl/client.h>

#include "platform/webview2/interfaces.hpp"

namespace zkm::engine
{

inline constexpr const wchar_t* kStandInVersion = L"131.0.2903.146-stand-in";

// Starts an environment; its completion reaches `handler` later, from the UI thread's message loop.
HRESULT createEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// A controller creation (tests/engine/controller_creation.cpp): completes after the delay, with `failure`
// or `make`'s controller, unless the parent window is destroyed first: then with E_ABORT, from inside the
// parent's destruction. With ZKM_ENGINE_INLINE naming "controller" it completes inside this call.
void createController(
    HWND parent, Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler,
    std::optional<HRESULT> failure, std::function<Microsoft::WRL::ComPtr<ICoreWebView2Controller>()> make);
// The delay of the creations from now on: ZKM_ENGINE_CONTROLLER_DELAY, then the driver's
// "controllerDelay" event.
void setControllerDelay(unsigned milliseconds);

} // namespace zkm::engine

namespace zkm::engine
{

// Losing the browser process (tests/engine/process_failures.cpp). Every object of the engine notes the
// browser it was made under; once that browser is lost, each later call on it fails as a closed web
// view's does, and relays nothing.
inline const HRESULT kLostBrowserResult = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
unsigned browserGeneration();
bool browserLost(unsigned generation);
// The browser lost last; the present one while none was lost.
unsigned lastLostBrowser();
// The driver's events: "processFailed" {kind, reason, exitCode, description, details: false for an
// engine without the second arguments interface, errorPage: the engine's error page commits after it},
// raised on the web view; kind 0 loses the browser first. "hang" {milliseconds, interval}: unresponsive
// reports while it lasts.
// "browserProcessExited" {kind, pid, browser: by default the one lost last}, raised on every environment
// made under that browser.
Microsoft::WRL::ComPtr<ICoreWebView2ProcessFailedEventArgs> processFailedArguments(
    const nlohmann::json& message);
Microsoft::WRL::ComPtr<ICoreWebView2BrowserProcessExitedEventArgs> browserExitedArguments(
    const nlohmann::json& message);
void loseBrowser();

} // namespace zkm::engine
