// The page functions on the engine: registering them, answering the requests that pages post, and
// settling the pages' promises from the window loop.
#include <windows.h>

#include "links/page_scripts.hpp"
#include "platform/win32/wide.hpp"
#include "window/diagnostic.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{

void MainWindowWin::registerPageFunction(std::string_view name, HostFunction function)
{
    {
        std::lock_guard lock(m_queue.mutex());
        m_pageFunctions[std::string(name)] = std::move(function);
    }
    addDocumentScript(bridgeScript(name));
}

void MainWindowWin::handNewWindowsTo(HostFunction function)
{
    m_newWindows = std::move(function);
}

void MainWindowWin::onWebMessage(std::optional<std::string> text)
{
    // The host function runs here, synchronously; the settle waits for the window loop, so the echo
    // below always reaches the page before its promise is settled.
    MessageHandling handling = m_bridge.receive(text);
    if (handling.diagnostic)
        writeDiagnostic(*handling.diagnostic);
    if (handling.settle)
    {
        post([this, settle = std::move(*handling.settle)] {
            // Dropped when the document that made the call has been replaced meanwhile.
            if (std::optional<std::string> script = m_bridge.settleScript(settle))
                executeScript(*script);
        });
    }
    if (handling.echo)
    {
        if (std::optional<std::wstring> echo = win32::toWide(*handling.echo))
            m_webView->PostWebMessageAsString(echo->c_str());
    }
}

void MainWindowWin::executeScript(const std::string& script)
{
    // A settle script holds its texts as JSON literals: it never contains a NUL character.
    if (std::optional<std::wstring> wide = win32::toWide(script))
        m_webView->ExecuteScript(wide->c_str(), nullptr);
}

} // namespace zkm
