// The page's media, as the media script and the engine tell it: what the page's Media Session handles and
// its playback state (the script's reports, which are page input), and whether its document plays audio
// (the engine's word, where it has one). The taskbar's media buttons and the engine's memory level follow
// it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "engine/page_lines.hpp"
#include "page/media_report.hpp"
#include "platform/webview2/interfaces.hpp"

namespace zkm
{

class PageMedia
{
  public:
    using Changed = std::function<void(const MediaFacts&)>;
    // Reports are taken from documents of `pageOrigin` only; refusals are written to `lines`.
    PageMedia(std::string pageOrigin, PageLines& lines, Changed changed);

    // Whether the web message that is not a string is the media script's report; refused ones count.
    // `source` names the document that posted it, `shown` the one the web view shows now: a report of a
    // document that is gone is dropped.
    bool takeReport(const wchar_t* source, const wchar_t* shown,
                    ICoreWebView2WebMessageReceivedEventArgs* args);
    // The engine says whether the web view plays audio; asks the web view that names the event.
    void audioChanged(ICoreWebView2* webView);
    // A new document: the handlers went with the old one.
    void documentGone();
    // The engine is gone, and with it everything it said.
    void engineGone();
    const MediaFacts& facts() const noexcept
    {
        return m_facts;
    }
    // Runs the page's handler of `action`.
    static void sendCommand(ICoreWebView2& webView, MediaAction action);

  private:
    std::string m_pageOrigin;
    PageLines& m_lines;
    Changed m_changed;
    MediaFacts m_facts;
};

} // namespace zkm
