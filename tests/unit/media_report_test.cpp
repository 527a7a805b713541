// The media script's reports as the program reads them: only the four actions and three states pass,
// and a message that is not a report goes on to the page functions untouched.
#include <gtest/gtest.h>

#include "page/media_report.hpp"

namespace zkm
{
namespace
{

// Feeds JSON texts to decodeMediaReport, and action bits to mediaCommand for the opposite
// direction. The decoder answers in two layers: an empty outer optional means the message is no
// report, while a filled one holds either the decoded report or an error. This helper pastes its
// arguments in as raw JSON, so callers write the quotes themselves and can also insert a number,
// an array or null.
std::string report(std::string_view actions, std::string_view state = "\"none\"")
{
    return R"({"zkmMediaSession":{"actions":[)" + std::string(actions) + R"(],"playbackState":)" +
           std::string(state) + "}}";
}

TEST(MediaReport, TakesTheFourActionsAndThreeStates)
{
    struct Row
    {
        std::string json;
        unsigned actions;
        PlaybackState state;
    } rows[] = {
        {report(""), 0, PlaybackState::None},
        {report(R"("play")", R"("playing")"), Play, PlaybackState::Playing},
        {report(R"("previoustrack","play","pause","nexttrack")", R"("paused")"),
         PreviousTrack | Play | Pause | NextTrack, PlaybackState::Paused},
        {report(R"("nexttrack","nexttrack")"), NextTrack, PlaybackState::None},
        // Members in another order or with spaces: the first one still names the report.
        {R"({"zkmMediaSession": {"playbackState":"none", "actions":["pause"]}})", Pause, PlaybackState::None},
    };
    // The outer layer is asserted before the inner one is read, since dereferencing an empty
    // optional is undefined. Actions are a bit mask, so "nexttrack" given twice still yields the
    // single NextTrack bit.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.json);
        auto decoded = decodeMediaReport(row.json);
        ASSERT_TRUE(decoded.has_value());
        ASSERT_TRUE(decoded->has_value()) << decoded->error().message;
        EXPECT_EQ((*decoded)->actions, row.actions);
        EXPECT_EQ((*decoded)->state, row.state);
    }
}

TEST(MediaReport, RefusesAnythingElseInAReportWhole)
{
    const std::string rows[] = {
        report(R"("play","seekto")"),
        report(R"("PLAY")"),
        report(R"("play\u0000")"),
        report(R"(1)"),
        report(R"(["play"])"),
        report(R"("play")", R"("stopped")"),
        report(R"("play")", "null"),
        R"({"zkmMediaSession":{"actions":["play"]}})",
        R"({"zkmMediaSession":["play"]})",
        R"({"zkmMediaSession":{"actions":["play"],"playbackState":"none"},"more":1})",
        R"({"zkmMediaSession":{"actions":["play"],"playbackState":"none"})",
        report(R"("play")" + std::string(600, ' ')),
    };
    // The outer value must be present here: a malformed report is still claimed as a report and
    // gives an error, so it is not taken for a page function message.
    for (const std::string& json : rows)
    {
        SCOPED_TRACE(json);
        auto decoded = decodeMediaReport(json);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_FALSE(decoded->has_value());
    }
}

TEST(MediaReport, OtherMessagesAreNoReport)
{
    // Recognition is strict about how the text begins: a leading space, another letter case or a
    // report wrapped in a JSON string each give an empty outer optional.
    for (std::string_view json : {R"("{\"zkmMediaSession\":{}}")", R"({"id":1,"method":"m","params":[]})",
                                  R"( {"zkmMediaSession":{}})", R"({"zkmmediasession":{}})", "null", ""})
        EXPECT_FALSE(decodeMediaReport(json).has_value()) << json;
}

TEST(MediaReport, CommandsNameTheActionAsTheScriptReadsIt)
{
    // Each call takes a single action bit, and the names are the same lower-case ones that
    // decodeMediaReport accepts.
    EXPECT_EQ(mediaCommand(PreviousTrack), R"({"zkmMediaAction":"previoustrack"})");
    EXPECT_EQ(mediaCommand(Play), R"({"zkmMediaAction":"play"})");
    EXPECT_EQ(mediaCommand(Pause), R"({"zkmMediaAction":"pause"})");
    EXPECT_EQ(mediaCommand(NextTrack), R"({"zkmMediaAction":"nexttrack"})");
}

} // namespace
} // namespace zkm
