// How the main window follows the system's theme and its own minimised state: the decisions, kept
// apart from the Windows calls that carry them out (main_window_shell_win.cpp, engine/engine_host_win.cpp).
#include "window/window_looks.hpp"

namespace zkm
{

AppTheme appThemeOf(std::optional<std::uint32_t> appsUseLightTheme)
{
    return appsUseLightTheme && *appsUseLightTheme == 0 ? AppTheme::Dark : AppTheme::Light;
}

ThemeLooks themeLooks(AppTheme theme)
{
    // Dark: the grey of Windows' own dark windows, so the client area matches the title bar before the
    // page paints. Light: the engine's own default, white.
    if (theme == AppTheme::Dark)
        return {true, {0x20, 0x20, 0x20}};
    return {false, {0xFF, 0xFF, 0xFF}};
}

// Windows 10 1809 (build 17763) was the first to draw a dark title bar, for attribute 19; the attribute
// became 20, the documented one, with 20H1 (build 19041). Earlier systems have none, and asking them
// for an attribute they do not know would be refused anyway.
std::optional<unsigned> darkTitleBarAttribute(std::uint32_t major, std::uint32_t build)
{
    constexpr std::uint32_t kFirstDarkTitleBar = 17763;
    constexpr std::uint32_t kDocumentedAttribute = 19041;
    if (major > 10 || (major == 10 && build >= kDocumentedAttribute))
        return 20u;
    if (major == 10 && build >= kFirstDarkTitleBar)
        return 19u;
    return std::nullopt;
}

std::optional<ThemeLooks> ThemeFollower::follow(AppTheme theme)
{
    ThemeLooks wanted = themeLooks(theme);
    ThemeLooks shown = m_applied.value_or(themeLooks(AppTheme::Light));
    if (wanted == shown)
        return std::nullopt;
    m_applied = wanted;
    return wanted;
}

std::optional<EngineShowing> MinimisedWatch::sized(SizeKind kind)
{
    // Another window's maximising or restoring says nothing about this one.
    if (kind == SizeKind::OtherRestored || kind == SizeKind::OtherMaximised)
        return std::nullopt;
    bool minimised = kind == SizeKind::Minimised;
    if (minimised == m_minimised)
        return std::nullopt;
    m_minimised = minimised;
    return minimised ? EngineShowing{false, MemoryLevel::Low} : EngineShowing{true, MemoryLevel::Normal};
}

std::optional<EngineShowing> MinimisedWatch::forNewEngine() const
{
    if (!m_minimised)
        return std::nullopt;
    return EngineShowing{false, MemoryLevel::Low};
}

} // namespace zkm
