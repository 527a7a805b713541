// The taskbar's media buttons under the window's thumbnail: which show and in which state, from what the
// page reported and whether its document plays audio; how often they may change; their icons. Portable:
// taskbar_win.cpp carries them out with the shell's taskbar list.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "page/media_report.hpp"
#include "platform/clock.hpp"

namespace zkm
{

enum class MediaButton
{
    Previous,
    PlayPause,
    Next,
};
inline constexpr std::array<MediaButton, 3> kMediaButtons = {MediaButton::Previous, MediaButton::PlayPause,
                                                             MediaButton::Next};

enum class MediaGlyph
{
    Previous,
    Play,
    Pause,
    Next,
};

struct ButtonState
{
    MediaGlyph glyph;
    MediaAction action; // what a click runs
    bool enabled = false;

    friend bool operator==(const ButtonState&, const ButtonState&) = default;
};

struct TaskbarButtons
{
    bool shown = false; // the three buttons, or none
    std::array<ButtonState, 3> buttons{};

    const ButtonState& operator[](MediaButton button) const
    {
        return buttons[static_cast<std::size_t>(button)];
    }
    friend bool operator==(const TaskbarButtons&, const TaskbarButtons&) = default;
};

// Shown while the page handles any of the four actions; each enabled when its action is handled. The
// middle one is Pause while the page plays: its playback state when it says playing or paused, the
// engine's audio flag only when it says none.
TaskbarButtons taskbarButtons(const MediaFacts& facts);

// The button's tooltip, UTF-8.
const char* mediaTooltip(MediaGlyph glyph);

// A page may report as often as it likes: the taskbar changes at most once per interval. The latest
// state always reaches it, at the end of the interval at the latest.
inline constexpr std::chrono::milliseconds kTaskbarInterval{250};

enum class PaceStep
{
    ChangeNow,
    StartWait,      // change once `wait` has passed
    AlreadyWaiting, // the wait under way carries the latest state along
};

struct Pace
{
    PaceStep step;
    std::chrono::milliseconds wait{0};
};

class TaskbarPace
{
  public:
    explicit TaskbarPace(Clock& clock) : m_clock(clock)
    {
    }
    // The state changed.
    Pace changed();
    // The wait is over: the taskbar changes now.
    void waited();

  private:
    Clock& m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_last;
    bool m_waiting = false;
};

// A glyph at `size` pixels square: premultiplied BGRA pixels, top row first, white on transparent with
// anti-aliased edges, its shapes on whole pixels where the size allows.
std::vector<std::uint32_t> mediaGlyphPixels(MediaGlyph glyph, int size);

// The glyph's size at a DPI: the small icon's, 16 pixels at 96.
int mediaGlyphSize(unsigned dpi);

} // namespace zkm
