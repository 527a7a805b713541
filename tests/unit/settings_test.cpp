// The application settings that several parts of the program share.
#include <gtest/gtest.h>

#include "app/settings.hpp"

namespace zkm
{
namespace
{

TEST(Settings, PlayerUrlIsOriginPrefixAndQuery)
{
    EXPECT_EQ(settings::kPlayerOrigin, "https://" + std::string(settings::kPlayerHost));
    EXPECT_EQ(settings::kPlayerUrl,
              std::string(settings::kPlayerOrigin) + "/ZORVEK/KALMIRO/WEB/MUSIC/?client=windows");
    EXPECT_TRUE(settings::kDownloadPage.starts_with("https://"));
    EXPECT_TRUE(settings::kDownloadPage.ends_with("/microsoft-edge/webview2/"));
}

TEST(Settings, WindowTitleHasAMiddleDotBetweenTwoSpaces)
{
    EXPECT_EQ(settings::kWindowTitle, "ZORVEK KALMIRO MUSIC \u00B7 1.0.1");
    EXPECT_EQ(settings::kWindowTitle.size(), 29u);
}

} // namespace
} // namespace zkm
