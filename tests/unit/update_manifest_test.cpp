// The update manifest from the network, the version it offers and the comparison of versions.
#include <gtest/gtest.h>

#include "update/manifest.hpp"
#include "update/version.hpp"

namespace zkm
{
namespace
{

// 64 lower-case hexadecimal digits. Only the form matters in these tests, as no installer is
// hashed; the refusal cases derive their malformed hashes from it.
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A JSON string of the text (built by appending: GCC 12 warns wrongly about a literal + a temporary).
std::string jsonString(std::string_view text)
{
    // Adds the quotes but escapes nothing, so the text must not hold a quote or a backslash.
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

// Each argument is pasted in as raw JSON, so the caller supplies the quotes of a string. That lets
// a case give a member the wrong type, such as 102 for the version or null for the installer.
std::string manifestText(const std::string& version, const std::string& installer, const std::string& size,
                         const std::string& sha256)
{
    return R"({"version": )" + version + R"(, "installer": )" + installer + R"(, "size": )" + size +
           R"(, "sha256": )" + sha256 + "}";
}

TEST(Version, ReadsTwoToFourWholeNumbers)
{
    struct Case
    {
        std::string text;
        std::optional<FixedFileVersion> version;
    };
    // Parts left out count as 0, so 1.0 reads as 1.0.0.0. Each part runs from 0 to 65535 without
    // sign, space or leading zero, though a lone 0 is fine. The last row passes its length of 6
    // because a plain literal would end at the null character and leave 1.2, a valid version.
    const Case cases[] = {
        {"1.0.2", FixedFileVersion{1, 0, 2, 0}},
        {"1.0", FixedFileVersion{1, 0, 0, 0}},
        {"1.2.3.4", FixedFileVersion{1, 2, 3, 4}},
        {"0.0.0.0", FixedFileVersion{0, 0, 0, 0}},
        {"65535.65535.65535.65535", FixedFileVersion{65535, 65535, 65535, 65535}},
        {"10.20.30", FixedFileVersion{10, 20, 30, 0}},
        {"1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.65536", std::nullopt},
        {"1.99999999999999999999", std::nullopt},
        {"01.0", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {".1.2", std::nullopt},
        {"-1.2", std::nullopt},
        {"+1.2", std::nullopt},
        {"1.2 ", std::nullopt},
        {"1.2a", std::nullopt},
        {"", std::nullopt},
        {std::string("1.2\0.3", 6), std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseVersion(c.text), c.version);
    }
}

TEST(Version, ComparesAsNumbersPartByPart)
{
    struct Case
    {
        std::string a;
        std::string b;
        std::strong_ordering order;
    };
    // As text, 1.10 would sort before 1.9; as numbers 10 is above 9. The first part that differs
    // decides, so 2.0 beats 1 followed by the largest possible parts.
    const Case cases[] = {
        {"1.0.2", "1.0.1", std::strong_ordering::greater},
        {"1.0.1", "1.0.1.0", std::strong_ordering::equal},
        {"1.10", "1.9", std::strong_ordering::greater},
        {"2.0", "1.65535.65535.65535", std::strong_ordering::greater},
        {"1.0.1.1", "1.0.1", std::strong_ordering::greater},
        {"1.0.0", "1.0.1", std::strong_ordering::less},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.a + " vs " + c.b);
        // The versions are dereferenced unchecked, so every text in the table must be one that
        // parseVersion accepts.
        EXPECT_EQ(compareVersions(*parseVersion(c.a), *parseVersion(c.b)), c.order);
        // Swapping the operands must turn the result round: 0 <=> order makes less out of greater
        // and leaves equal as it is.
        EXPECT_EQ(compareVersions(*parseVersion(c.b), *parseVersion(c.a)), 0 <=> c.order);
    }
    // Writing a parsed version gives all four parts, whatever the text it came from had.
    EXPECT_EQ(versionText(*parseVersion("1.0.2")), "1.0.2.0");
}

TEST(UpdateManifest, ReadsTheReleasesManifest)
{
    // As scripts/release.sh writes it.
    Result<UpdateManifest> manifest = readManifest(
        "{\n  \"version\": \"1.0.2\",\n  \"installer\": \"ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe\",\n"
        "  \"size\": 1234567,\n  \"sha256\": \"" +
        kHash + "\"\n}\n");
    // Stops the test here on a refusal, since the lines below read through the result.
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->version, (FixedFileVersion{1, 0, 2, 0}));
    // The text is kept as the manifest wrote it, with three parts, while the parsed version above
    // has four.
    EXPECT_EQ(manifest->versionText, "1.0.2");
    EXPECT_EQ(manifest->installer, "ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe");
    EXPECT_EQ(manifest->size, 1234567u);
    EXPECT_EQ(manifest->sha256, kHash);
}

TEST(UpdateManifest, IgnoresUnknownMembers)
{
    // Unknown members stand both before and after the known ones, one of them a nested object, so
    // neither their place nor their shape may disturb the reading.
    Result<UpdateManifest> manifest = readManifest(
        R"({"notes": {"fr": ["x"]}, "version": "1.1", "installer": "ZORVEK_KALMIRO_MUSIC_Setup_1.1.exe",)"
        R"( "size": 1, "sha256": ")" +
        kHash + R"(", "format": 2})");
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->version, (FixedFileVersion{1, 1, 0, 0}));
}

TEST(UpdateManifest, RefusesWhatIsNotAManifestWithOneReason)
{
    // The quotes are part of the value, because manifestText takes raw JSON.
    const std::string name = R"("ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe")";
    const std::string hash = "\"" + kHash + "\"";
    struct Case
    {
        std::string text;
        std::string reason;
    };
    // Where a row spoils one member, the others are valid, so the reason can only come from that
    // one. The two overlong texts would also fail for want of a version string, yet the length is
    // what gets reported, so it is checked first. The hashes have 63 digits, 65 digits, then 64
    // characters with a capital F and 64 with a g.
    const Case cases[] = {
        {"", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {"{\"version\": \"1.0.2\"", "not a JSON object"},
        {"<html>404</html>", "not a JSON object"},
        {std::string(5000, ' ') + "{}", "longer than 4096 bytes"},
        {manifestText("1.0", name, "1", hash) + std::string(4096, ' '), "longer than 4096 bytes"},
        {R"({"installer": )" + name + R"(, "size": 1, "sha256": )" + hash + "}", "without its version"},
        {manifestText("102", name, "1", hash), "without its version"},
        {manifestText("\"1.0.2-beta\"", name, "1", hash), "version is not one"},
        {manifestText("\"1.0.2\"", "\"../ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe\"", "1", hash),
         "another installer"},
        {manifestText("\"1.0.2\"", "\"ZORVEK_KALMIRO_MUSIC_Setup_1.0.3.exe\"", "1", hash),
         "another installer"},
        {manifestText("\"1.0.2\"", "\"https://elsewhere.example/x.exe\"", "1", hash), "another installer"},
        {manifestText("\"1.0.2\"", "null", "1", hash), "without its installer"},
        {manifestText("\"1.0.2\"", name, "0", hash), "size is 0 or over"},
        {manifestText("\"1.0.2\"", name, "67108865", hash), "size is 0 or over"},
        {manifestText("\"1.0.2\"", name, "-5", hash), "without the installer's size"},
        {manifestText("\"1.0.2\"", name, "1.5", hash), "without the installer's size"},
        {manifestText("\"1.0.2\"", name, "\"12\"", hash), "without the installer's size"},
        {manifestText("\"1.0.2\"", name, "1e3", hash), "without the installer's size"},
        {manifestText("\"1.0.2\"", name, "1", jsonString(kHash.substr(1))), "not 64 lower-case"},
        {manifestText("\"1.0.2\"", name, "1", "\"" + kHash + "0\""), "not 64 lower-case"},
        {manifestText("\"1.0.2\"", name, "1", jsonString(std::string("9F").append(kHash, 2))),
         "not 64 lower-case"},
        {manifestText("\"1.0.2\"", name, "1", jsonString(std::string("g").append(kHash, 1))),
         "not 64 lower-case"},
        {manifestText("\"1.0.2\"", name, "1", "7"), "without the installer's SHA-256"},
    };
    for (const Case& c : cases)
    {
        // Shortened because some of the texts run to thousands of spaces.
        SCOPED_TRACE(c.text.substr(0, 200));
        Result<UpdateManifest> manifest = readManifest(c.text);
        ASSERT_FALSE(manifest);
        // Looks for a part of the message only, so the words around the reason are free to change.
        EXPECT_NE(manifest.error().message.find(c.reason), std::string::npos) << manifest.error().message;
    }
    // Exactly the limit is read.
    std::string text = manifestText("\"1.0.2\"", name, "1", hash);
    // Spaces after the closing brace are valid JSON, so the padding changes the length and nothing
    // else.
    text.resize(kMaxManifestBytes, ' ');
    EXPECT_TRUE(readManifest(text));
    // 67108864 bytes is 64 MiB, the largest size accepted; the table above refuses one byte more.
    EXPECT_TRUE(readManifest(manifestText("\"1.0.2\"", name, "67108864", hash)));
}

TEST(UpdateManifest, OnlyAHigherVersionIsOffered)
{
    const FixedFileVersion running{1, 0, 1, 0};
    struct Case
    {
        std::string version;
        UpdateOffer offer;
    };
    const Case cases[] = {
        {"1.0.2", UpdateOffer::Newer},    {"1.1", UpdateOffer::Newer},
        {"2.0.0.0", UpdateOffer::Newer},  {"1.0.1.1", UpdateOffer::Newer},
        {"1.0.1", UpdateOffer::NotNewer}, {"1.0.1.0", UpdateOffer::NotNewer},
        {"1.0.0", UpdateOffer::NotNewer}, {"0.9.9", UpdateOffer::NotNewer},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        // The installer's name is derived from each version, otherwise readManifest would refuse
        // the manifest before the offer could be compared.
        Result<UpdateManifest> manifest = readManifest(manifestText(
            jsonString(c.version), jsonString(installerFileName(c.version)), "10", jsonString(kHash)));
        ASSERT_TRUE(manifest) << manifest.error().message;
        EXPECT_EQ(offerFor(*manifest, running), c.offer);
    }
}

} // namespace
} // namespace zkm
