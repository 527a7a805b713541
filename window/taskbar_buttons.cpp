// The buttons follow the page's own Media Session: the taskbar offers only what the page would do for
// the media keys, and a click runs the page's handler. ThumbBarAddButtons takes the buttons once per
// taskbar, so "none" is three hidden buttons, and the state is complete at every change.
#include "window/taskbar_buttons.hpp"

#include <algorithm>
#include <cmath>

namespace zkm
{

TaskbarButtons taskbarButtons(const MediaFacts& facts)
{
    unsigned actions = facts.report.actions;
    // The engine's flag is any audio of the web view, from any frame: the page's own word about its player
    // wins wherever it gives one.
    bool playing = facts.report.state == PlaybackState::None ? facts.playingAudio.value_or(false)
                                                             : facts.report.state == PlaybackState::Playing;
    MediaAction middle = playing ? Pause : Play;
    TaskbarButtons result;
    result.shown = (actions & (PreviousTrack | Play | Pause | NextTrack)) != 0;
    result.buttons = {
        ButtonState{MediaGlyph::Previous, PreviousTrack, (actions & PreviousTrack) != 0},
        ButtonState{playing ? MediaGlyph::Pause : MediaGlyph::Play, middle, (actions & middle) != 0},
        ButtonState{MediaGlyph::Next, NextTrack, (actions & NextTrack) != 0}};
    return result;
}

const char* mediaTooltip(MediaGlyph glyph)
{
    switch (glyph)
    {
    case MediaGlyph::Previous:
        return "Précédent";
    case MediaGlyph::Play:
        return "Lecture";
    case MediaGlyph::Pause:
        return "Pause";
    case MediaGlyph::Next:
        return "Suivant";
    }
    return "";
}

Pace TaskbarPace::changed()
{
    if (m_waiting)
        return {PaceStep::AlreadyWaiting};
    auto now = m_clock.now();
    if (!m_last || now - *m_last >= kTaskbarInterval)
    {
        m_last = now;
        return {PaceStep::ChangeNow};
    }
    m_waiting = true;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(kTaskbarInterval - (now - *m_last));
    return {PaceStep::StartWait, std::max(left, std::chrono::milliseconds(1))};
}

void TaskbarPace::waited()
{
    m_waiting = false;
    m_last = m_clock.now();
}

namespace
{

struct Point
{
    double x;
    double y;
};

// A convex shape on the 16-unit grid of the small icon, its corners in clockwise order.
using Shape = std::vector<Point>;

bool inside(const Shape& shape, Point p)
{
    for (std::size_t i = 0; i < shape.size(); ++i)
    {
        Point a = shape[i];
        Point b = shape[(i + 1) % shape.size()];
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0)
            return false;
    }
    return true;
}

// A bar from x0 to x1, its edges on whole pixels of the size.
Shape bar(double x0, double x1, int size)
{
    double scale = size / 16.0;
    double left = std::round(x0 * scale) / scale;
    double right = std::round(x1 * scale) / scale;
    double top = std::round(3 * scale) / scale;
    double bottom = std::round(13 * scale) / scale;
    return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

std::vector<Shape> shapes(MediaGlyph glyph, int size)
{
    switch (glyph)
    {
    case MediaGlyph::Play:
        return {{{4, 2.5}, {13.5, 8}, {4, 13.5}}};
    case MediaGlyph::Pause:
        return {bar(4, 7, size), bar(9, 12, size)};
    case MediaGlyph::Previous:
        return {bar(2.5, 4.5, size), {{13.5, 3}, {13.5, 13}, {5, 8}}};
    case MediaGlyph::Next:
        return {bar(11.5, 13.5, size), {{2.5, 3}, {11, 8}, {2.5, 13}}};
    }
    return {};
}

} // namespace

std::vector<std::uint32_t> mediaGlyphPixels(MediaGlyph glyph, int size)
{
    constexpr int kSamples = 4; // per pixel and axis
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, 0);
    if (size <= 0)
        return pixels;
    std::vector<Shape> parts = shapes(glyph, size);
    double unit = 16.0 / size;
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy)
            {
                for (int sx = 0; sx < kSamples; ++sx)
                {
                    Point p{(x + (sx + 0.5) / kSamples) * unit, (y + (sy + 0.5) / kSamples) * unit};
                    if (std::any_of(parts.begin(), parts.end(), [&](const Shape& s) { return inside(s, p); }))
                        ++covered;
                }
            }
            auto alpha =
                static_cast<std::uint32_t>((covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
            // Premultiplied white: every channel equals the alpha.
            pixels[static_cast<std::size_t>(y) * size + x] = alpha << 24 | alpha << 16 | alpha << 8 | alpha;
        }
    }
    return pixels;
}

int mediaGlyphSize(unsigned dpi)
{
    return std::max(1, static_cast<int>((16u * (dpi == 0 ? 96u : dpi) + 48u) / 96u));
}

} // namespace zkm
