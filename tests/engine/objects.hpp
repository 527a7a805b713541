// The stand-in engine's entry into its COM objects.
#pragma once

#include <windows.h>

#include "platform/webview2/interfaces.hpp"

namespace zkm::engine
{

inline constexpr const wchar_t* kStandInVersion = L"131.0.2903.146-stand-in";

// Starts an environment; its completion reaches `handler` later, from the UI thread's message loop.
HRESULT createEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

} // namespace zkm::engine
