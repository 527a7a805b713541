// What the window asks of its engine's looks: the colour behind the page, and whether the engine shows.
// Portable: the window decides them (window/window_looks.*), the engine host carries them out.
#pragma once

#include <cstdint>

namespace zkm
{

// An opaque colour.
struct Colour
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Colour&) const = default;
};

// How much of the engine the window needs: the engine stops drawing and lowers its priority while it is
// invisible (an audible page keeps playing), and aims at less memory at the low level.
enum class MemoryLevel
{
    Normal = 0,
    Low = 1,
};

struct EngineShowing
{
    bool visible = true;
    MemoryLevel memory = MemoryLevel::Normal;
    bool operator==(const EngineShowing&) const = default;
};

// The memory level the engine is told: low only while the window asks for it (minimised) and nothing
// plays. A minimised player that plays is not an inactive program, and the low level may page its memory
// out and slow its scripts.
inline MemoryLevel memoryLevel(const EngineShowing& showing, bool playing)
{
    return showing.memory == MemoryLevel::Low && !playing ? MemoryLevel::Low : MemoryLevel::Normal;
}

} // namespace zkm
