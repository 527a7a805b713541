// The main window's looks and costs carried out: the Windows theme (title bar, client area, engine
// background) and the engine hidden while the window is minimised. What to do is decided in
// window/window_looks.*; this file only makes the calls.
#include <windows.h>

#include "window/main_window_win.hpp"
#include "window/system_looks_win.hpp"

namespace zkm
{
namespace
{

using Microsoft::WRL::ComPtr;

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
    setEngineBackground(*looks);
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
        showEngine(*showing);
}

void MainWindowWin::lookAfterNewEngine()
{
    if (std::optional<ThemeLooks> looks = m_theme.applied())
        setEngineBackground(*looks);
    if (std::optional<EngineShowing> showing = m_minimised.forNewEngine())
        showEngine(*showing);
}

// Hidden, the engine stops drawing and lowers its priority; an audible page keeps playing. The engine is
// never suspended (TrySuspend): that would stop the player's timers.
void MainWindowWin::showEngine(const EngineShowing& showing)
{
    // While no engine is ready the window's state is kept: the next engine starts with it.
    if (!m_life.ready() || !m_controller)
        return;
    m_controller->put_IsVisible(showing.visible ? TRUE : FALSE);
    // An engine without the memory target only hides.
    ComPtr<ICoreWebView2_19> memory;
    if (m_webView && SUCCEEDED(m_webView.As(&memory)) && memory)
        memory->put_MemoryUsageTargetLevel(showing.memory == MemoryLevel::Low
                                               ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW
                                               : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
}

void MainWindowWin::setEngineBackground(const ThemeLooks& looks)
{
    if (!m_life.ready() || !m_controller)
        return;
    // An engine without it shows white until the page paints.
    ComPtr<ICoreWebView2Controller2> controller;
    if (FAILED(m_controller.As(&controller)) || !controller)
        return;
    controller->put_DefaultBackgroundColor(
        COREWEBVIEW2_COLOR{0xFF, looks.background.red, looks.background.green, looks.background.blue});
}

} // namespace zkm
