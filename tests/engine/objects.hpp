// The stand-in engine's entry into its COM objects.
#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>
#include <wrl/client.h>

#include "platform/webview2/interfaces.hpp"

namespace zkm::engine
{

inline constexpr const wchar_t* kStandInVersion = L"131.0.2903.146-stand-in";

// Starts an environment; its completion reaches `handler` later, from the UI thread's message loop.
HRESULT createEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

} // namespace zkm::engine

namespace zkm::engine
{

// Losing the browser process (tests/engine/process_failures.cpp). Every object of the engine notes the
// browser it was made under; once that browser is lost, each later call on it fails as a closed web
// view's does, and relays nothing.
inline const HRESULT kLostBrowserResult = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
unsigned browserGeneration();
bool browserLost(unsigned generation);
// The driver's events: "processFailed" {kind, reason, exitCode, description, details: false for an
// engine without the second arguments interface}, raised on the web view; kind 0 loses the browser first.
// "browserProcessExited" {kind, pid}, raised on the environment.
Microsoft::WRL::ComPtr<ICoreWebView2ProcessFailedEventArgs> processFailedArguments(
    const nlohmann::json& message);
Microsoft::WRL::ComPtr<ICoreWebView2BrowserProcessExitedEventArgs> browserExitedArguments(
    const nlohmann::json& message);
void loseBrowser();

} // namespace zkm::engine
