// The page functions on the engine: registering them, answering the requests that pages post, and
// settling the pages' promises from the window loop.
#include <windows.h>

#include "engine/engine_host_win.hpp"
#include "page/page_boundary.hpp"
#include "page/page_scripts.hpp"
#include "platform/win32/wide.hpp"

namespace zkm
{

void EngineHost::registerPageFunction(std::string_view name, HostFunction function)
{
    {
        std::lock_guard lock(m_pageFunctionsMutex);
        m_pageFunctions[std::string(name)] = std::move(function);
    }
    addDocumentScript(bridgeScript(name));
}

void EngineHost::handNewWindowsTo(HostFunction function)
{
    m_newWindows = std::move(function);
}

bool EngineHost::acceptsMessagesFrom(const wchar_t* source)
{
    // The address's beginning decides; a page can make its address megabytes long, which every message
    // would otherwise convert whole.
    constexpr std::size_t kDeciding = 1024; // more than "https://", a host name and a "/"
    std::string head;
    if (source != nullptr)
        head = win32::fromWide(std::wstring_view(source, wcsnlen(source, kDeciding)));
    if (mayCallPageFunctions(head, m_settings.pageOrigin))
        return true;
    // Neither echoed nor answered: nothing of the program's reaches that document.
    m_pageLines.write(PageLine::RefusedMessage, refusedMessageLine(head));
    return false;
}

void EngineHost::onWebMessage(const wchar_t* text)
{
    // A text too long to be a request is refused by its length: converting its first units tells as
    // much, without copying megabytes.
    std::optional<std::string> utf8;
    if (text != nullptr)
        utf8 = win32::fromWide(std::wstring_view(text, wcsnlen(text, kMaxRequestBytes + 1)));
    // The host function runs here, synchronously; the settle waits for the window loop, so the echo
    // below always reaches the page before its promise is settled.
    MessageHandling handling = m_bridge.receive(utf8 ? std::optional<std::string_view>(*utf8) : std::nullopt);
    if (handling.diagnostic)
        m_pageLines.write(PageLine::InvalidRequest, *handling.diagnostic);
    if (handling.settle)
    {
        m_frame.post([this, settle = std::move(*handling.settle)] {
            // Dropped when the document that made the call has been replaced meanwhile.
            if (std::optional<std::string> script = m_bridge.settleScript(settle))
                executeScript(*script);
        });
    }
    // The engine's own text goes back, unchanged and uncopied.
    if (handling.echo)
        m_webView->PostWebMessageAsString(text);
}

void EngineHost::executeScript(const std::string& script)
{
    // A settle script holds its texts as JSON literals: it never contains a NUL character.
    if (std::optional<std::wstring> wide = win32::toWide(script))
        m_webView->ExecuteScript(wide->c_str(), nullptr);
}

} // namespace zkm
