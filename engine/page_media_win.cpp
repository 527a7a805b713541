// The page's media: the media script's reports (web messages that are not strings), whether the document
// plays audio, and a click of the taskbar back to the page's handler.
#include <windows.h>

#include <utility>
#include <wrl/client.h>

#include "engine/page_media_win.hpp"
#include "page/page_boundary.hpp"
#include "platform/diagnostic.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

namespace zkm
{
namespace
{

using Microsoft::WRL::ComPtr;

constexpr std::wstring_view kReportStart = L"{\"zkmMediaSession\":";

// Whether two document addresses are the same but for their fragments.
bool sameDocument(const wchar_t* source, const wchar_t* shown)
{
    if (source == nullptr || shown == nullptr)
        return false;
    std::wstring_view a(source);
    std::wstring_view b(shown);
    return a.substr(0, a.find(L'#')) == b.substr(0, b.find(L'#'));
}

} // namespace

PageMedia::PageMedia(std::string pageOrigin, PageLines& lines, Changed changed)
    : m_pageOrigin(std::move(pageOrigin)), m_lines(lines), m_changed(std::move(changed))
{
}

bool PageMedia::takeReport(const wchar_t* source, const wchar_t* shown,
                           ICoreWebView2WebMessageReceivedEventArgs* args)
{
    win32::UniqueCoTaskMemString json;
    if (args == nullptr || FAILED(args->get_WebMessageAsJson(json.put())) || !json)
        return false;
    // Known by its beginning: any other message goes on to the page functions, unconverted.
    std::wstring_view text(json.get(), wcsnlen(json.get(), kMaxMediaReportBytes + 1));
    if (!text.starts_with(kReportStart))
        return false;
    constexpr std::size_t kDeciding = 1024; // as for the page functions' documents
    std::string head;
    if (source != nullptr)
        head = win32::fromWide(std::wstring_view(source, wcsnlen(source, kDeciding)));
    if (!mayReportMedia(head, m_pageOrigin))
    {
        m_lines.write(PageLine::RefusedMediaReport, refusedMessageLine(head));
        return true;
    }
    // Posted by a document the web view no longer shows (the program heard of the new one first): its
    // buttons went with it. A fragment of its own changes nothing.
    if (!sameDocument(source, shown))
        return true;
    std::optional<Result<MediaReport>> report = decodeMediaReport(win32::fromWide(text));
    if (!report)
        return false;
    if (!*report)
    {
        m_lines.write(PageLine::RefusedMediaReport, "media report refused: " + report->error().message);
        return true;
    }
    m_facts.report = **report;
    m_changed(m_facts);
    return true;
}

// Asks the web view the engine's event names: holding one in the handler would keep it alive for good.
void PageMedia::audioChanged(ICoreWebView2* webView)
{
    ComPtr<ICoreWebView2_8> audio;
    BOOL playing = FALSE;
    if (webView != nullptr && SUCCEEDED(webView->QueryInterface(IID_PPV_ARGS(&audio))) && audio &&
        SUCCEEDED(audio->get_IsDocumentPlayingAudio(&playing)))
        m_facts.playingAudio = playing != FALSE;
    else
        m_facts.playingAudio.reset(); // an older engine: the page's playback state decides
    m_changed(m_facts);
}

void PageMedia::documentGone()
{
    // The handlers went with the document: a new one reports its own, if any.
    m_facts.report = {};
    m_changed(m_facts);
}

void PageMedia::engineGone()
{
    m_facts = {};
    m_changed(m_facts);
}

void PageMedia::sendCommand(ICoreWebView2& webView, MediaAction action)
{
    if (std::optional<std::wstring> command = win32::toWide(mediaCommand(action)))
        webView.PostWebMessageAsJson(command->c_str());
}

} // namespace zkm
