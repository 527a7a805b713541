// The browsers' exit report registrations: added, removed, and the sender of a report recognised.
#include <windows.h>

#include <utility>

#include "engine/browser_exit_watches_win.hpp"

namespace zkm
{

void BrowserExitWatches::watch(EngineId engine, ICoreWebView2Environment* environment,
                               ICoreWebView2BrowserProcessExitedEventHandler* handler)
{
    Watch watch;
    if (environment == nullptr || FAILED(environment->QueryInterface(IID_PPV_ARGS(&watch.environment))) ||
        !watch.environment)
        return;
    // Stored only after the registration succeeds, so each entry holds a token that forget can
    // hand back.
    if (SUCCEEDED(watch.environment->add_BrowserProcessExited(handler, &watch.token)))
        m_watches[engine] = std::move(watch);
}

void BrowserExitWatches::forget(EngineId engine)
{
    auto found = m_watches.find(engine);
    if (found == m_watches.end())
        return;
    // Taken out before the erase: the local keeps the environment referenced for the removal call,
    // which needs the object that issued the token.
    Watch watch = std::move(found->second);
    m_watches.erase(found);
    watch.environment->remove_BrowserProcessExited(watch.token);
}

bool BrowserExitWatches::sentBy(EngineId engine, ICoreWebView2Environment* sender) const
{
    auto found = m_watches.find(engine);
    // COM promises one pointer per object only for IUnknown; other interface pointers to the same
    // environment may differ.
    Microsoft::WRL::ComPtr<IUnknown> from;
    Microsoft::WRL::ComPtr<IUnknown> registered;
    // An engine without an entry or a null sender gives false, and onBrowserExited then enters the
    // event with engine 0.
    return found != m_watches.end() && sender != nullptr &&
           SUCCEEDED(sender->QueryInterface(IID_PPV_ARGS(&from))) &&
           SUCCEEDED(found->second.environment.As(&registered)) && from == registered;
}

} // namespace zkm
