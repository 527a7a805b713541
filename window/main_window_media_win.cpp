// The taskbar's media buttons on the main window: the page's media reports (web messages of the media
// script), whether its document plays audio (the engine's word, where it has one), the taskbar's own
// messages, and a click back to the page's handler.
#include <windows.h>

#include "page/page_boundary.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "window/diagnostic.hpp"
#include "window/display_win.hpp"
#include "window/main_window_win.hpp"

namespace zkm
{
namespace
{

using Microsoft::WRL::ComPtr;

constexpr std::wstring_view kReportStart = L"{\"zkmMediaSession\":";

} // namespace

bool MainWindowWin::takeMediaReport(const wchar_t* source, ICoreWebView2WebMessageReceivedEventArgs* args)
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
        m_pageLines.write(PageLine::RefusedMessage, refusedMessageLine(head));
        return true;
    }
    std::optional<Result<MediaReport>> report = decodeMediaReport(win32::fromWide(text));
    if (!report)
        return false;
    if (!*report)
    {
        m_pageLines.write(PageLine::InvalidRequest, "media report refused: " + report->error().message);
        return true;
    }
    m_media.report = **report;
    mediaChanged();
    return true;
}

// Asks the web view the engine's event names: holding one in the handler would keep it alive for good.
void MainWindowWin::documentAudioChanged(ICoreWebView2* webView)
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

void MainWindowWin::mediaDocumentGone()
{
    // The handlers went with the document: a new one reports its own, if any.
    m_media.report = {};
    mediaChanged();
}

void MainWindowWin::mediaEngineGone()
{
    m_media = {};
    mediaChanged();
}

void MainWindowWin::taskbarCreated()
{
    // Also after Explorer restarts: the new taskbar gets the buttons as they are now.
    m_taskbar.created(m_window, taskbarButtons(m_media),
                      static_cast<unsigned>(displayOfWindow(m_window).dpi));
}

// A page may report as often as it likes; the taskbar changes at most once per interval, and what it
// shows last is always the latest state.
void MainWindowWin::mediaChanged()
{
    const std::optional<TaskbarButtons>& shown = m_taskbar.shown();
    if (!shown || *shown == taskbarButtons(m_media))
        return;
    Pace pace = m_taskbarPace.changed();
    if (pace.step == PaceStep::ChangeNow)
        m_taskbar.show(taskbarButtons(m_media));
    else if (pace.step == PaceStep::StartWait)
        SetTimer(m_window, kTaskbarTimer, static_cast<UINT>(pace.wait.count()), nullptr);
}

void MainWindowWin::taskbarWaitOver()
{
    KillTimer(m_window, kTaskbarTimer);
    m_taskbarPace.waited();
    m_taskbar.show(taskbarButtons(m_media));
}

void MainWindowWin::taskbarClicked(MediaButton button)
{
    // What the page handles now: a button the taskbar still shows for a document that is gone does nothing.
    TaskbarButtons buttons = taskbarButtons(m_media);
    const ButtonState& state = buttons[button];
    if (!buttons.shown || !state.enabled || !m_life.ready() || !m_webView)
        return;
    if (std::optional<std::wstring> command = win32::toWide(mediaCommand(state.action)))
        m_webView->PostWebMessageAsJson(command->c_str());
}

} // namespace zkm
