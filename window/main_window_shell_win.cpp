// How the main window belongs on the desktop: the Windows theme (title bar, client area, engine
// background), the engine hidden while the window is minimised, and the taskbar's media buttons. What to
// do is decided in window/window_looks.* and window/taskbar_buttons.*; this file only makes the calls.
#include <windows.h>

#include "window/display_win.hpp"
#include "window/main_window_win.hpp"
#include "window/system_looks_win.hpp"

namespace zkm
{
namespace
{

COLORREF colorRef(const Colour& colour)
{
    return RGB(colour.red, colour.green, colour.blue);
}

} // namespace

void MainWindowWin::followTheme()
{
    std::optional<ThemeLooks> looks = m_theme.follow(systemAppTheme());
    if (!looks)
        return;
    setDarkTitleBar(m_window, looks->darkTitleBar);
    // A shown window draws its frame and client area again in the new colours (a window not shown yet
    // draws them when it is).
    RedrawWindow(m_window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE);
    m_engine.setBackground(looks->background);
}

std::optional<LRESULT> MainWindowWin::eraseBackground(HDC dc)
{
    // Never changed: the system's own handling, as before there were themes.
    std::optional<ThemeLooks> looks = m_theme.applied();
    if (!looks || dc == nullptr)
        return std::nullopt;
    RECT client{};
    GetClientRect(m_window, &client);
    SetDCBrushColor(dc, colorRef(looks->background));
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    return 1;
}

void MainWindowWin::sized(WPARAM kind)
{
    if (kind > SIZE_MAXHIDE)
        return;
    if (std::optional<EngineShowing> showing = m_minimised.sized(static_cast<SizeKind>(kind)))
        m_engine.show(*showing);
}

EngineFrame::NewEngineLooks MainWindowWin::newEngineLooks() const
{
    NewEngineLooks looks;
    if (std::optional<ThemeLooks> theme = m_theme.applied())
        looks.background = theme->background;
    looks.showing = m_minimised.forNewEngine();
    return looks;
}

void MainWindowWin::mediaChanged(const MediaFacts& media)
{
    m_media = media;
    showTaskbarChange();
}

void MainWindowWin::taskbarCreated()
{
    // Also after Explorer restarts: the new taskbar gets the buttons as they are now.
    m_taskbar.created(m_window, taskbarButtons(m_media),
                      static_cast<unsigned>(displayOfWindow(m_window).dpi));
}

// A page may report as often as it likes; the taskbar changes at most once per interval, and what it
// shows last is always the latest state.
void MainWindowWin::showTaskbarChange()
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
    if (!buttons.shown || !state.enabled)
        return;
    m_engine.sendMediaCommand(state.action);
}

} // namespace zkm
