// What the media script (media_session.js) tells the program about the page's Media Session, and the
// command that runs one of the page's handlers. A report is page input: only the four actions behind
// the taskbar's buttons and the three playback states pass; anything else refuses the report whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zkm
{

// The Media Session actions the taskbar's buttons stand for, as bits of a set.
enum MediaAction : unsigned
{
    PreviousTrack = 1u << 0,
    Play = 1u << 1,
    Pause = 1u << 2,
    NextTrack = 1u << 3,
};

enum class PlaybackState
{
    None,
    Paused,
    Playing,
};

struct MediaReport
{
    unsigned actions = 0; // MediaAction bits
    PlaybackState state = PlaybackState::None;

    friend bool operator==(const MediaReport&, const MediaReport&) = default;
};

// Longer messages that start as a report are refused unread: the script's longest is under 150 bytes.
inline constexpr std::size_t kMaxMediaReportBytes = 512;

// The web message's JSON text: nullopt when it is not a media report (it goes on to the page functions),
// else the report or why it is refused.
std::optional<Result<MediaReport>> decodeMediaReport(std::string_view json);

// The web message (JSON) that runs the page's handler of one action.
std::string mediaCommand(MediaAction action);

// What the program knows of the page's media.
struct MediaFacts
{
    MediaReport report;               // the program's document's last report (none: no buttons)
    std::optional<bool> playingAudio; // the engine's word (any audio of the web view), where it has one
};

// Whether the page plays: the engine hears audio, or the page says it plays.
inline bool mediaPlays(const MediaFacts& facts)
{
    return facts.playingAudio.value_or(false) || facts.report.state == PlaybackState::Playing;
}

} // namespace zkm
