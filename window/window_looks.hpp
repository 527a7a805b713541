// How the main window follows the system around it, decided apart from Windows: the colours of each
// Windows theme, the title bar attribute of each Windows build, and what the engine is told while the
// window is minimised.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine_looks.hpp"

namespace zkm
{

// Windows' app mode (Settings, Personalisation, Colours).
enum class AppTheme
{
    Light,
    Dark,
};

// From the user's AppsUseLightTheme value: 0 is dark; any other value, or none (a Windows without app
// modes, a value that cannot be read), light.
AppTheme appThemeOf(std::optional<std::uint32_t> appsUseLightTheme);

// What the window shows in a theme: its title bar, and the background of its client area and of the
// engine wherever the page has painted nothing yet.
struct ThemeLooks
{
    bool darkTitleBar = false;
    Colour background;
    bool operator==(const ThemeLooks&) const = default;
};

ThemeLooks themeLooks(AppTheme theme);

// The DWM window attribute that turns the title bar dark on that Windows version; none where Windows
// has no dark title bar.
std::optional<unsigned> darkTitleBarAttribute(std::uint32_t major, std::uint32_t build);

// The looks applied to the window so far. A window starts with the system's own (light) looks, so a
// light theme at start changes nothing.
class ThemeFollower
{
  public:
    // The looks to apply for `theme`; none when the window shows them already.
    std::optional<ThemeLooks> follow(AppTheme theme);
    // The looks a new engine is given; none while the window has never changed them.
    std::optional<ThemeLooks> applied() const
    {
        return m_applied;
    }

  private:
    std::optional<ThemeLooks> m_applied;
};

// How the window's size changed (WM_SIZE's kinds, same values).
enum class SizeKind
{
    Restored = 0,
    Minimised = 1,
    Maximised = 2,
    OtherRestored = 3,  // another window was restored (SIZE_MAXSHOW)
    OtherMaximised = 4, // another window was maximised (SIZE_MAXHIDE)
};

// The engine is shown while the window is, and hidden while it is minimised.
class MinimisedWatch
{
  public:
    // What the engine is told after a size change of that kind; none when it changes nothing.
    std::optional<EngineShowing> sized(SizeKind kind);
    // What a new engine is told at once; none when its defaults (visible, normal memory) are right.
    std::optional<EngineShowing> forNewEngine() const;

  private:
    bool m_minimised = false;
};

} // namespace zkm
