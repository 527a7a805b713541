// A report is recognised by its first member's name, which the script always writes first; its content
// is then checked whole, with nothing of it kept beyond the four bits and the state.
#include "page/media_report.hpp"

#include <nlohmann/json.hpp>

namespace zkm
{
namespace
{

// The comparison is byte for byte, so even a space after the brace or the colon makes the text no
// report.
constexpr std::string_view kReportStart = R"({"zkmMediaSession":)";

struct Named
{
    std::string_view name;
    MediaAction action;
};

// Read in both directions: decodeMediaReport turns a name into its bit, mediaCommand a bit into
// its name.
constexpr Named kActions[] = {
    {"previoustrack", PreviousTrack},
    {"play", Play},
    {"pause", Pause},
    {"nexttrack", NextTrack},
};

} // namespace

std::optional<Result<MediaReport>> decodeMediaReport(std::string_view json)
{
    if (!json.starts_with(kReportStart))
        return std::nullopt;
    if (json.size() > kMaxMediaReportBytes)
        return fail("a media report longer than " + std::to_string(kMaxMediaReportBytes) + " bytes");
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // check refuses.
    nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    if (value.is_discarded() || !value.is_object() || value.size() != 1)
        return fail("a media report that is not one member");
    const nlohmann::json& body = value["zkmMediaSession"];
    // Each contains() must precede its lookup: body is const, and operator[] on a const object
    // requires the key to exist.
    if (!body.is_object() || !body.contains("actions") || !body["actions"].is_array() ||
        !body.contains("playbackState") || !body["playbackState"].is_string())
        return fail("a media report without its actions and playback state");
    MediaReport report;
    for (const nlohmann::json& name : body["actions"])
    {
        const Named* found = nullptr;
        // The is_string() test comes first because get_ref throws on another type; a non-string
        // element thus matches nothing and is refused.
        for (const Named& known : kActions)
            if (name.is_string() && name.get_ref<const std::string&>() == known.name)
                found = &known;
        if (found == nullptr)
            return fail("a media report naming another action");
        // Repeats and order don't matter: ["play","pause","play"] gives 2 | 4 = 6, and an empty
        // array leaves 0.
        report.actions |= found->action;
    }
    const std::string& state = body["playbackState"].get_ref<const std::string&>();
    if (state == "playing")
        report.state = PlaybackState::Playing;
    else if (state == "paused")
        report.state = PlaybackState::Paused;
    else if (state != "none")
        return fail("a media report with another playback state");
    return report;
}

std::string mediaCommand(MediaAction action)
{
    // Only a single bit matches; a combination such as Play | Pause (6) falls through to the empty
    // object.
    for (const Named& known : kActions)
        if (known.action == action)
            return std::string(R"({"zkmMediaAction":")") + std::string(known.name) + "\"}";
    return "{}";
}

} // namespace zkm
