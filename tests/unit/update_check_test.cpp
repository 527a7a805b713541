// One update check over fake ports: what is fetched in which order, what each refusal says, and that
// nothing is staged unless every check passed. The signers' comparison, as a table.
#include <gtest/gtest.h>
#include <map>

#include "platform/sha256.hpp"
#include "update/signer.hpp"
#include "update/update_check.hpp"

namespace zkm
{
namespace
{

// The trailing slash matters: the tests append file names straight to this folder to form the URLs
// they expect.
const std::string kFolder = "https://music.example/ZORVEK/KALMIRO/WEB/MUSIC/windows/";
// Has to be the name manifestFor builds for 1.0.2, otherwise the manifest is refused before the
// installer is asked for.
const std::string kInstallerName = "ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe";
// Exactly 32 bytes long. The refusal table spells that number out in its expected lines, so
// changing this text means changing them too.
const std::string kInstallerBytes = "MZ an installer of version 1.0.2";
const FixedFileVersion kRunning{1, 0, 1, 0};

// Hashes the bytes in one go, so a manifest can carry the real digest of the installer served
// beside it.
std::string sha256Of(std::string_view bytes)
{
    Sha256 sha;
    sha.update(bytes);
    return hexDigest(sha.finish());
}

// The version goes into both the version member and the installer's name, which keeps the two
// consistent as readManifest demands. Nothing is escaped, so the arguments must not contain quotes
// or backslashes.
std::string manifestFor(const std::string& version, std::size_t size, const std::string& sha256)
{
    return R"({"version": ")" + version + R"(", "installer": "ZORVEK_KALMIRO_MUSIC_Setup_)" + version +
           R"(.exe", "size": )" + std::to_string(size) + R"(, "sha256": ")" + sha256 + "\"}";
}

// A server of answers by URL, and a record of every port call.
struct Fixture
{
    // Keyed by full URL. A value may itself be a failure, which is how a test plays a download
    // that breaks off; a URL that is absent answers 404.
    std::map<std::string, Result<std::string>> answers;
    // Downloads and staging share one list, so comparing it checks their order as well as their
    // number.
    std::vector<std::string> calls;
    // What the stage port returns. It succeeds unless a test replaces it with a failure.
    Result<std::string> staging =
        std::string("C:\\Users\\x\\AppData\\Local\\ZORVEK-KALMIRO-MUSIC\\Update\\staged.exe");

    // The lambdas hold a pointer to this fixture, so it must outlive the ports and stay where it
    // is. They read the answers and the staging result when called, not when the ports are made.
    UpdateCheckPorts ports()
    {
        UpdateCheckPorts ports;
        // The time and byte limits are only written to the record, not applied: a body over its
        // limit has to be given as a failed answer.
        ports.download = [this](std::string_view url, std::chrono::milliseconds limit,
                                std::uint64_t bytes) -> Result<std::string> {
            // Recorded before the lookup, so a download that fails still counts as a call.
            calls.push_back("download " + std::string(url) + " " + std::to_string(limit.count()) + " ms " +
                            std::to_string(bytes) + " bytes");
            auto found = answers.find(std::string(url));
            if (found == answers.end())
                return fail("the server answered 404");
            return found->second;
        };
        ports.stage = [this](const std::string& bytes, const UpdateManifest& manifest) {
            calls.push_back("stage " + std::to_string(bytes.size()) + " bytes of " + manifest.versionText);
            return staging;
        };
        return ports;
    }
};

TEST(UpdateCheck, StagesANewerInstallerWhoseSizeAndHashAreTheManifests)
{
    Fixture fixture;
    fixture.answers.emplace(kFolder + "update.json",
                            manifestFor("1.0.2", kInstallerBytes.size(), sha256Of(kInstallerBytes)));
    fixture.answers.emplace(kFolder + kInstallerName, kInstallerBytes);
    UpdateCheckOutcome outcome = runUpdateCheck(fixture.ports(), kFolder, kRunning);
    // The outcome carries the path that the stage port returned.
    EXPECT_EQ(outcome.staged, *fixture.staging);
    // The manifest within 20 s and 4 KiB; the installer within 5 minutes and the manifest's size.
    const std::vector<std::string> expected = {
        "download " + kFolder + "update.json 20000 ms 4096 bytes",
        "download " + kFolder + kInstallerName + " 300000 ms " + std::to_string(kInstallerBytes.size()) +
            " bytes",
        "stage " + std::to_string(kInstallerBytes.size()) + " bytes of 1.0.2",
    };
    EXPECT_EQ(fixture.calls, expected);
    EXPECT_EQ(outcome.lines,
              std::vector<std::string>{"Update: version 1.0.2 is ready, installed when the window closes"});
}

// An update staged by an earlier check and not installed yet (another instance ran at the close, or
// Windows was ending the session): the offer of the same or an older version is not fetched again; a
// newer one is fetched and staged in its place.
TEST(UpdateCheck, AnUpdateStagedAlreadyIsNotFetchedAgainUnlessAHigherVersionIsOffered)
{
    // Its own bytes rather than kInstallerBytes, so that the size and hash in the 1.0.3 manifest
    // describe what is served under that name.
    const std::string newer = "MZ an installer of version 1.0.3";
    struct Case
    {
        const char* staged;
        bool fetched;
    };
    // The server offers 1.0.3 each time, and the running 1.0.1 is lower than every row, so only
    // the staged version decides: 1.0.3 is equal and 1.0.4 higher, so nothing is fetched; 1.0.2 is
    // lower, so 1.0.3 replaces it.
    const Case cases[] = {{"1.0.3", false}, {"1.0.4", false}, {"1.0.2", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.staged);
        Fixture fixture;
        fixture.answers.emplace(kFolder + "update.json", manifestFor("1.0.3", newer.size(), sha256Of(newer)));
        fixture.answers.emplace(kFolder + "ZORVEK_KALMIRO_MUSIC_Setup_1.0.3.exe", newer);
        // Size 10 and a hash of 64 letters a are well formed but describe no installer here. The
        // row staged at 1.0.3 is still not fetched again, so the versions are compared and not the
        // hashes.
        Result<UpdateManifest> staged = readManifest(manifestFor(c.staged, 10, std::string(64, 'a')));
        ASSERT_TRUE(staged) << staged.error().message;
        UpdateCheckOutcome outcome = runUpdateCheck(fixture.ports(), kFolder, kRunning, *staged);
        if (c.fetched)
        {
            EXPECT_EQ(outcome.staged, *fixture.staging);
            // The manifest, the installer, then the staging.
            EXPECT_EQ(fixture.calls.size(), 3u);
            EXPECT_EQ(outcome.lines, std::vector<std::string>{
                                         "Update: version 1.0.3 is ready, installed when the window closes"});
        }
        else
        {
            EXPECT_EQ(outcome.staged, std::nullopt);
            EXPECT_EQ(fixture.calls,
                      std::vector<std::string>{"download " + kFolder + "update.json 20000 ms 4096 bytes"});
            // The line names the version that is staged, not the one offered: with 1.0.4 staged
            // and 1.0.3 offered it says 1.0.4.
            EXPECT_EQ(outcome.lines,
                      std::vector<std::string>{"Update: version " + std::string(c.staged) +
                                               " is staged already, installed when the window closes"});
        }
    }
}

TEST(UpdateCheck, EachRefusalIsOneLineAndStagesNothing)
{
    const std::string hash = sha256Of(kInstallerBytes);
    std::string changed = kInstallerBytes;
    // Flips one bit and keeps the length at 32, so the size comparison passes and only the hash
    // can refuse it.
    changed[5] ^= 1;
    struct Case
    {
        std::string name;
        Result<std::string> manifest;
        // Two levels: no value means the server has no installer at all, for the rows that must
        // stop at the manifest; a value is either the bytes or the download's own failure.
        std::optional<Result<std::string>> installer;
        Result<std::string> staging;
        std::string line;
        // Shows how far the check went: 1 stopped at the manifest, 2 after asking for the
        // installer, 3 reached the staging.
        std::size_t calls; // port calls made
    };
    const Result<std::string> staged = std::string("staged.exe");
    const std::size_t size = kInstallerBytes.size();
    // The rows follow the order of the checks. In the row of the shorter body the manifest says
    // size + 1, which is 33, while 32 bytes arrive; its hash is right, so the size alone causes
    // the refusal.
    const Case cases[] = {
        {"no manifest", fail("the server answered 404"), std::nullopt, staged,
         "Update: the manifest " + kFolder + "update.json could not be read: the server answered 404", 1},
        {"a malformed manifest", std::string("{\"version\": 102}"), std::nullopt, staged,
         "Update: ignored " + kFolder + "update.json: a manifest without its version", 1},
        {"the same version", manifestFor("1.0.1", size, hash), std::nullopt, staged,
         "Update: ignored " + kFolder +
             "update.json: version 1.0.1 is not higher than this program's 1.0.1.0",
         1},
        {"an older version", manifestFor("1.0.0", size, hash), std::nullopt, staged,
         "Update: ignored " + kFolder +
             "update.json: version 1.0.0 is not higher than this program's 1.0.1.0",
         1},
        {"the installer missing", manifestFor("1.0.2", size, hash), fail("the server answered 404"), staged,
         "Update: the installer " + kFolder + kInstallerName +
             " could not be downloaded: the server answered 404",
         2},
        {"a body longer than the manifest says", manifestFor("1.0.2", size, hash),
         fail("the answer is longer than 32 bytes"), staged,
         "Update: the installer " + kFolder + kInstallerName +
             " could not be downloaded: the answer is longer than 32 bytes",
         2},
        {"a shorter body", manifestFor("1.0.2", size + 1, hash), kInstallerBytes, staged,
         "Update: refused " + kFolder + kInstallerName + ": 32 bytes, the manifest says 33", 2},
        {"one byte changed", manifestFor("1.0.2", size, hash), changed, staged,
         "Update: refused " + kFolder + kInstallerName + ": its SHA-256 is not the manifest's", 2},
        {"refused by the Windows checks", manifestFor("1.0.2", size, hash), kInstallerBytes,
         fail("its signer is not this program's"),
         "Update: refused " + kFolder + kInstallerName + ": its signer is not this program's", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.answers.emplace(kFolder + "update.json", c.manifest);
        if (c.installer)
            fixture.answers.emplace(kFolder + kInstallerName, *c.installer);
        fixture.staging = c.staging;
        UpdateCheckOutcome outcome = runUpdateCheck(fixture.ports(), kFolder, kRunning);
        EXPECT_FALSE(outcome.staged);
        // Compares the whole list, so an extra line fails as much as a wrong one.
        EXPECT_EQ(outcome.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(fixture.calls.size(), c.calls);
    }
}

TEST(UpdateCheck, ALineIsBounded)
{
    std::string line = updateLine(std::string(1000, 'x') + "\xC3\xA9");
    // 8 bytes for the leading "Update: ", at most 300 of the text, and 3 for the dots that mark a
    // cut.
    EXPECT_LE(line.size(), 8u + 300u + 3u);
    EXPECT_TRUE(line.ends_with("..."));
    // A character is never cut in two.
    std::string accents;
    // 200 characters of two bytes each make 400 bytes, enough to force a cut.
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    line = updateLine(accents);
    // Without the prefix and the dots, only whole two-byte characters may remain, so an odd count
    // would mean half a character was kept.
    EXPECT_EQ((line.size() - 8 - 3) % 2, 0u);
}

TEST(UpdateSigner, OnlyTheProgramsCertificateOrItsRenewalFromAnAuthority)
{
    using Bytes = std::vector<std::uint8_t>;
    const Bytes operatorName{1, 1}, authority{2, 2}, stranger{3, 3};
    // In order: the certificate, its subject, its issuer.
    const SignerIdentity program{{10, 11, 12}, operatorName, authority};
    // Subject and issuer are the same name, which is what marks a certificate as self-signed here.
    const SignerIdentity selfSigned{{20, 21}, operatorName, operatorName};
    struct Case
    {
        const char* name;
        SignerIdentity program;
        SignerIdentity candidate;
        SignerMatch match;
    };
    // A renewal needs the same subject and the same issuer, and that issuer must be someone other
    // than the subject. A self-signed certificate vouches for its own name, so an equal name
    // proves nothing and only the identical certificate matches. An empty identity does not match
    // a signed one, from either side.
    const Case cases[] = {
        {"the same certificate", program, program, SignerMatch::SameCertificate},
        {"the same self-signed certificate", selfSigned, selfSigned, SignerMatch::SameCertificate},
        {"renewed by the same authority",
         program,
         {{10, 11, 13}, operatorName, authority},
         SignerMatch::Renewed},
        {"another subject from the authority", program, {{30}, stranger, authority}, SignerMatch::Other},
        {"the subject from another issuer", program, {{31}, operatorName, stranger}, SignerMatch::Other},
        {"a self-signed certificate with the operator's name",
         program,
         {{32}, operatorName, operatorName},
         SignerMatch::Other},
        {"another self-signed certificate with the same name",
         selfSigned,
         {{33}, operatorName, operatorName},
         SignerMatch::Other},
        {"an unsigned program", {{}, {}, {}}, program, SignerMatch::Other},
        {"an unsigned candidate", program, {{}, {}, {}}, SignerMatch::Other},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compareSigners(c.program, c.candidate), c.match);
    }
}

} // namespace
} // namespace zkm
