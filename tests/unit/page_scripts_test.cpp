// The page scripts' texts: each file's function called once with its settings as JSON string literals.
// What the scripts do is tested by running them (tests/e2e/page_scripts.test.mjs).
#include <gtest/gtest.h>

#include "app/settings.hpp"
#include "page/page_script_sources.hpp"
#include "page/page_scripts.hpp"

namespace zkm
{
namespace
{

std::size_t count(const std::string& text, std::string_view part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(PageScripts, JsonStringLiteralsKeepEveryTextInside)
{
    EXPECT_EQ(jsonStringLiteral("zorvekOpenExternal"), "\"zorvekOpenExternal\"");
    EXPECT_EQ(jsonStringLiteral("\"\\\n\t\x01"), R"("\"\\\n\t\u0001")");
    EXPECT_EQ(jsonStringLiteral("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
    EXPECT_EQ(jsonStringLiteral("a\xFF"), "\"a\xEF\xBF\xBD\"");
}

TEST(PageScripts, EachScriptIsItsFileCalledWithTheSettings)
{
    EXPECT_EQ(messageTransportScript(), std::string(page_script_sources::kMessageTransport) + "();\n");
    EXPECT_EQ(bridgeScript("zorvekOpenExternal"),
              std::string(page_script_sources::kBridge) + "(\"zorvekOpenExternal\");\n");

    std::string media = mediaSessionScript(settings::kPlayerOrigin);
    EXPECT_EQ(media, std::string(page_script_sources::kMediaSession) + "(\"" +
                         std::string(settings::kPlayerOrigin) + "\");\n");
    EXPECT_EQ(count(media, settings::kPlayerOrigin), 1u);
    // An origin that is not a plain text stays inside its literal.
    EXPECT_EQ(mediaSessionScript("https://a.example\");x();//"),
              std::string(page_script_sources::kMediaSession) + "(\"https://a.example\\\");x();//\");\n");

    std::string links = linkInterceptionScript(settings::kPlayerOrigin, settings::kPlayerPathPrefix,
                                               settings::kBridgeFunctionName);
    std::string call = "(\"" + std::string(settings::kPlayerOrigin) + "\", \"" +
                       std::string(settings::kPlayerPathPrefix) + "\", \"zorvekOpenExternal\");\n";
    EXPECT_EQ(links, std::string(page_script_sources::kLinkInterception) + call);
    // Each setting is written once, in the call, not in the script's body.
    EXPECT_EQ(count(links, settings::kPlayerOrigin), 1u);
    EXPECT_EQ(count(links, settings::kPlayerPathPrefix), 1u);
    EXPECT_EQ(count(links, "zorvekOpenExternal"), 1u);
}

TEST(PageScripts, FilesAreFunctionExpressions)
{
    for (std::string_view source :
         {page_script_sources::kMessageTransport, page_script_sources::kBridge,
          page_script_sources::kLinkInterception, page_script_sources::kMediaSession})
    {
        std::string text(source);
        EXPECT_NE(text.find("\n(function ("), std::string::npos);
        EXPECT_TRUE(text.ends_with("})\n"));
    }
}

} // namespace
} // namespace zkm
