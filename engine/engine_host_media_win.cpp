// The page's media, for the taskbar's media buttons: the page's media reports (web messages of the media
// script), whether its document plays audio (the engine's word, where it has one), and a click back to the
// page's handler.
#include <windows.h>

#include "engine/engine_host_win.hpp"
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

} // namespace

bool EngineHost::takeMediaReport(const wchar_t* source, ICoreWebView2WebMessageReceivedEventArgs* args)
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
    if (!mayReportMedia(head, m_settings.pageOrigin))
    {
        m_pageLines.write(PageLine::RefusedMediaReport, refusedMessageLine(head));
        return true;
    }
    std::optional<Result<MediaReport>> report = decodeMediaReport(win32::fromWide(text));
    if (!report)
        return false;
    if (!*report)
    {
        m_pageLines.write(PageLine::RefusedMediaReport, "media report refused: " + report->error().message);
        return true;
    }
    m_media.report = **report;
    mediaChanged();
    return true;
}

// Asks the web view the engine's event names: holding one in the handler would keep it alive for good.
void EngineHost::documentAudioChanged(ICoreWebView2* webView)
{
    ComPtr<ICoreWebView2_8> audio;
    BOOL playing = FALSE;
    if (webView != nullptr && SUCCEEDED(webView->QueryInterface(IID_PPV_ARGS(&audio))) && audio &&
        SUCCEEDED(audio->get_IsDocumentPlayingAudio(&playing)))
        m_media.playingAudio = playing != FALSE;
    else
        m_media.playingAudio.reset(); // an older engine: the page's playback state decides
    mediaChanged();
}

void EngineHost::mediaDocumentGone()
{
    // The handlers went with the document: a new one reports its own, if any.
    m_media.report = {};
    mediaChanged();
}

void EngineHost::mediaEngineGone()
{
    m_media = {};
    mediaChanged();
}

void EngineHost::sendMediaCommand(MediaAction action)
{
    if (!m_life.ready() || !m_webView)
        return;
    if (std::optional<std::wstring> command = win32::toWide(mediaCommand(action)))
        m_webView->PostWebMessageAsJson(command->c_str());
}

void EngineHost::mediaChanged()
{
    m_frame.mediaChanged(m_media);
    followPlaying();
}

} // namespace zkm
