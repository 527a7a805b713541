// The registrations for the browsers' exit reports, by engine. Every environment of a browser hears of its
// exit for as long as its handler is registered: each handler names its engine, and a registration goes
// once its engine is dealt with.
#pragma once

#include <windows.h>

#include <map>
#include <wrl/client.h>

#include "engine/engine_life.hpp"
#include "platform/webview2/interfaces.hpp"

namespace zkm
{

class BrowserExitWatches
{
  public:
    // Registers `handler` for the exit report of the environment's browser; an environment that does not
    // report exits is left alone.
    void watch(EngineId engine, ICoreWebView2Environment* environment,
               ICoreWebView2BrowserProcessExitedEventHandler* handler);
    // Removes the engine's registration, if it has one.
    void forget(EngineId engine);
    // Whether `sender` is the environment registered for `engine`, compared as COM identities.
    bool sentBy(EngineId engine, ICoreWebView2Environment* sender) const;

  private:
    struct Watch
    {
        Microsoft::WRL::ComPtr<ICoreWebView2Environment5> environment;
        EventRegistrationToken token{};
    };
    std::map<EngineId, Watch> m_watches;
};

} // namespace zkm
