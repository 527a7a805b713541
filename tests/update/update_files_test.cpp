// The update's Windows checks on real files (tests/update/update_files.sh): installers built by the
// installer's script, signed by scripts/sign.sh with the operator's throwaway certificate or a
// stranger's of the same name, unsigned, or with one byte changed; then the whole check over HTTPS
// from the local servers, and the bounds of the downloads.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/http/winhttp_transport.hpp"
#include "platform/win32/wide.hpp"
#include "tests/http/probe_servers.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/temp_folder.hpp"
#include "update/download.hpp"
#include "update/staging_win.hpp"
#include "update/update_check.hpp"
#include "update/version.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;
using test::ProbeServers;

const FixedFileVersion kRunning{1, 0, 1, 0};

std::wstring file(std::wstring_view name)
{
    return test::windowsPathOf(ZKM_UPDATE_FILES_DIR) + L"\\" + std::wstring(name);
}

win32::UniqueFile open(const std::wstring& path)
{
    return win32::UniqueFile(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

Result<SignerIdentity> signerOf(const std::wstring& path)
{
    win32::UniqueFile held = open(path);
    EXPECT_TRUE(held) << win32::fromWide(path);
    return update::fileSigner(held.get(), path);
}

UpdateManifest manifestOf(const std::string& name)
{
    Result<UpdateManifest> manifest =
        readManifest(test::readFile(file(L"files\\" + *win32::toWide(name) + L"\\update.json")));
    EXPECT_TRUE(manifest) << name;
    return manifest.value_or(UpdateManifest{});
}

SignerIdentity programSigner()
{
    Result<SignerIdentity> signer = signerOf(file(L"program-signed.exe"));
    EXPECT_TRUE(signer) << signer.error().message;
    return signer.value_or(SignerIdentity{});
}

std::string readAll(const std::wstring& path)
{
    return test::readFile(path);
}

// What Wine's WinVerifyTrust says: 0 for a file signed by a certificate that no store trusts (it checks
// the digest, not the chain), TRUST_E_NOSIGNATURE unsigned, TRUST_E_BAD_DIGEST with one byte changed.
TEST(UpdateFiles, WindowsAcceptsTheSignedFilesAndRefusesAChangedOrUnsignedOne)
{
    struct Case
    {
        const wchar_t* name;
        const char* refusal; // nullptr: accepted
    };
    const Case cases[] = {
        {L"program-signed.exe", nullptr},
        {L"setup-newer.exe", nullptr},
        {L"setup-stranger.exe", nullptr},
        {L"program-unsigned.exe", "WinVerifyTrust: 0x800b0100"},
        {L"setup-unsigned.exe", "WinVerifyTrust: 0x800b0100"},
        {L"setup-changed.exe", "WinVerifyTrust: 0x80096010"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(win32::fromWide(c.name));
        Result<SignerIdentity> signer = signerOf(file(c.name));
        if (c.refusal == nullptr)
        {
            ASSERT_TRUE(signer) << signer.error().message;
            EXPECT_FALSE(signer->certificate.empty());
            EXPECT_FALSE(signer->subject.empty());
        }
        else
        {
            ASSERT_FALSE(signer);
            EXPECT_NE(signer.error().message.find(c.refusal), std::string::npos) << signer.error().message;
        }
    }
}

// Both certificates carry the same name, self-signed: only the program's own certificate is its signer.
TEST(UpdateFiles, AStrangersCertificateWithTheOperatorsNameIsAnotherSigner)
{
    SignerIdentity program = programSigner();
    Result<SignerIdentity> newer = signerOf(file(L"setup-newer.exe"));
    Result<SignerIdentity> stranger = signerOf(file(L"setup-stranger.exe"));
    ASSERT_TRUE(newer && stranger);
    EXPECT_EQ(stranger->subject, program.subject);
    EXPECT_EQ(stranger->issuer, program.issuer);
    EXPECT_EQ(compareSigners(program, *newer), SignerMatch::SameCertificate);
    EXPECT_EQ(compareSigners(program, *stranger), SignerMatch::Other);
}

TEST(UpdateFiles, OnlyANewerInstallerOfTheProgramsSignerWithTheManifestsVersionPasses)
{
    const SignerIdentity program = programSigner();
    UpdateManifest newer = manifestOf("newer");
    // The newer installer with a manifest that names another version (its hash and size right).
    UpdateManifest otherVersion = newer;
    otherVersion.version = FixedFileVersion{1, 0, 3, 0};
    otherVersion.versionText = "1.0.3";
    struct Case
    {
        const char* name;
        std::wstring path;
        UpdateManifest manifest;
        FixedFileVersion running;
        const char* refusal;
    };
    const Case cases[] = {
        {"newer", file(L"setup-newer.exe"), newer, kRunning, nullptr},
        {"newer, from a program of 1.0.0", file(L"setup-newer.exe"), newer, {1, 0, 0, 0}, nullptr},
        {"the same version", file(L"setup-same.exe"), manifestOf("same"), kRunning, "is not higher than"},
        {"an older one", file(L"setup-older.exe"), manifestOf("older"), kRunning, "is not higher than"},
        {"newer, from a program of 1.0.2",
         file(L"setup-newer.exe"),
         newer,
         {1, 0, 2, 0},
         "is not higher than"},
        {"another signer", file(L"setup-stranger.exe"), manifestOf("stranger"), kRunning,
         "its signer is not this program's"},
        {"unsigned", file(L"setup-unsigned.exe"), manifestOf("unsigned"), kRunning,
         "Windows does not accept its signature"},
        {"one byte changed", file(L"setup-changed.exe"), newer, kRunning,
         "its SHA-256 is not the manifest's"},
        {"a manifest naming another version", file(L"setup-newer.exe"), otherVersion, kRunning,
         "its version resource says 1.0.2.0, the manifest 1.0.3.0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        win32::UniqueFile held = open(c.path);
        ASSERT_TRUE(held);
        Result<> checked = update::checkInstaller(held.get(), c.path, c.manifest, program, c.running);
        if (c.refusal == nullptr)
            EXPECT_TRUE(checked) << checked.error().message;
        else
        {
            ASSERT_FALSE(checked);
            EXPECT_NE(checked.error().message.find(c.refusal), std::string::npos) << checked.error().message;
        }
    }
}

// Staged only when every check passes; a refused one leaves nothing of itself and keeps the earlier
// staged update; the staged installer is held against writers; a version caught up with goes.
TEST(UpdateFiles, StagingKeepsOnlyACheckedInstaller)
{
    const SignerIdentity program = programSigner();
    test::TempFolder data;
    const std::wstring folder = data / L"Update";
    Result<std::string> staged = update::stageInstaller(readAll(file(L"setup-newer.exe")),
                                                        manifestOf("newer"), folder, program, kRunning);
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(*win32::toWide(*staged), folder + L"\\ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe");
    EXPECT_EQ(readAll(*win32::toWide(*staged)), readAll(file(L"setup-newer.exe")));

    Result<std::string> refused = update::stageInstaller(readAll(file(L"setup-stranger.exe")),
                                                         manifestOf("stranger"), folder, program, kRunning);
    ASSERT_FALSE(refused);
    EXPECT_EQ(GetFileAttributesW((folder + L"\\download.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(readAll(*win32::toWide(*staged)), readAll(file(L"setup-newer.exe")));

    {
        Result<std::optional<update::StagedUpdate>> opened =
            update::openStagedUpdate(folder, program, kRunning);
        ASSERT_TRUE(opened) << opened.error().message;
        ASSERT_TRUE(*opened);
        EXPECT_EQ((*opened)->manifest.versionText, "1.0.2");
        // While held: nobody writes it, nobody deletes it.
        win32::UniqueFile writer(CreateFileW((*opened)->installer.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer);
        EXPECT_FALSE(DeleteFileW((*opened)->installer.c_str()));
    }

    // Installed meanwhile (the program is 1.0.2 now): nothing staged any more, and the files are gone.
    Result<std::optional<update::StagedUpdate>> caughtUp =
        update::openStagedUpdate(folder, program, {1, 0, 2, 0});
    ASSERT_TRUE(caughtUp);
    EXPECT_FALSE(*caughtUp);
    EXPECT_EQ(GetFileAttributesW(win32::toWide(*staged)->c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((folder + L"\\staged.json").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A newer installer that cannot be put in place (a file of its name held open, as by an installer that
// runs) keeps the earlier staged update whole; once it can, it replaces the earlier one, whose file goes.
TEST(UpdateFiles, ANewerInstallerThatCannotBePutInPlaceKeepsTheEarlierStagedUpdate)
{
    const SignerIdentity program = programSigner();
    const FixedFileVersion running{1, 0, 0, 0};
    test::TempFolder data;
    const std::wstring folder = data / L"Update";
    Result<std::string> earlier = update::stageInstaller(readAll(file(L"setup-same.exe")), manifestOf("same"),
                                                         folder, program, running);
    ASSERT_TRUE(earlier) << earlier.error().message;
    const std::wstring newerPath = folder + L"\\ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe";
    {
        win32::UniqueFile held(CreateFileW(newerPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(held);
        Result<std::string> refused = update::stageInstaller(readAll(file(L"setup-newer.exe")),
                                                             manifestOf("newer"), folder, program, running);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message.find("cannot be put in place"), std::string::npos)
            << refused.error().message;
        EXPECT_EQ(GetFileAttributesW((folder + L"\\download.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    {
        Result<std::optional<update::StagedUpdate>> opened =
            update::openStagedUpdate(folder, program, running);
        ASSERT_TRUE(opened) << opened.error().message;
        ASSERT_TRUE(*opened);
        EXPECT_EQ((*opened)->manifest.versionText, "1.0.1");
    }
    EXPECT_EQ(readAll(*win32::toWide(*earlier)), readAll(file(L"setup-same.exe")));

    Result<std::string> staged = update::stageInstaller(readAll(file(L"setup-newer.exe")),
                                                        manifestOf("newer"), folder, program, running);
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(*win32::toWide(*staged), newerPath);
    EXPECT_EQ(readAll(newerPath), readAll(file(L"setup-newer.exe")));
    EXPECT_EQ(GetFileAttributesW(win32::toWide(*earlier)->c_str()), INVALID_FILE_ATTRIBUTES);
    Result<std::optional<update::StagedUpdate>> opened = update::openStagedUpdate(folder, program, running);
    ASSERT_TRUE(opened && *opened);
    EXPECT_EQ((*opened)->manifest.versionText, "1.0.2");
}

// A staged installer changed on disk afterwards is refused at close, and removed.
TEST(UpdateFiles, AStagedInstallerChangedAfterwardsIsRefusedAndRemoved)
{
    const SignerIdentity program = programSigner();
    test::TempFolder data;
    const std::wstring folder = data / L"Update";
    Result<std::string> staged = update::stageInstaller(readAll(file(L"setup-newer.exe")),
                                                        manifestOf("newer"), folder, program, kRunning);
    ASSERT_TRUE(staged) << staged.error().message;
    ASSERT_TRUE(test::writeFile(*win32::toWide(*staged), readAll(file(L"setup-changed.exe"))));
    Result<std::optional<update::StagedUpdate>> opened = update::openStagedUpdate(folder, program, kRunning);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message.find("SHA-256"), std::string::npos) << opened.error().message;
    EXPECT_EQ(GetFileAttributesW(win32::toWide(*staged)->c_str()), INVALID_FILE_ATTRIBUTES);
}

// The whole check over HTTPS from the local servers, with the program's route and the real staging.
TEST(UpdateFiles, TheCheckOverHttpsStagesOnlyTheGoodInstaller)
{
    ProbeServers servers;
    const SignerIdentity program = programSigner();
    const std::string origin = "https://localhost:" + std::to_string(servers.port("https"));
    struct Case
    {
        std::string folder;
        bool staged;
        std::string line; // a piece of the one line
    };
    const Case cases[] = {
        {"newer", true, "version 1.0.2 is ready"},
        {"same", false, "version 1.0.1 is not higher than this program's 1.0.1.0"},
        {"older", false, "version 1.0.0 is not higher than this program's 1.0.1.0"},
        {"stranger", false, "its signer is not this program's"},
        {"unsigned", false, "Windows does not accept its signature"},
        {"changed", false, "its SHA-256 is not the manifest's"},
        {"longer", false, "the answer is longer than 1000 bytes"},
        {"malformed", false, "a manifest that is not a JSON object"},
        {"missing", false, "the server answered 404"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        test::TempFolder data;
        http::WinHttpTransport transport;
        SteadyClock clock;
        UpdateCheckPorts ports;
        ports.download = [&](std::string_view url, std::chrono::milliseconds limit, std::uint64_t bytes) {
            return downloadUpdateFile(url, transport, ProxyEnvironment{}, clock, limit, bytes);
        };
        ports.stage = [&](const std::string& bytes, const UpdateManifest& manifest) {
            return update::stageInstaller(bytes, manifest, data / L"Update", program, kRunning);
        };
        UpdateCheckOutcome outcome = runUpdateCheck(ports, origin + "/file/" + c.folder + "/", kRunning);
        EXPECT_EQ(outcome.staged.has_value(), c.staged);
        ASSERT_EQ(outcome.lines.size(), 1u);
        EXPECT_NE(outcome.lines[0].find(c.line), std::string::npos) << outcome.lines[0];
    }
}

// An endless body is cut at the cap, and a server slower than the limit ends the download at the limit.
TEST(UpdateFiles, DownloadsAreBoundedInSizeAndTime)
{
    ProbeServers servers;
    const std::string origin = "https://localhost:" + std::to_string(servers.port("https"));
    http::WinHttpTransport transport;
    SteadyClock clock;
    Result<std::string> endless =
        downloadUpdateFile(origin + "/endless", transport, ProxyEnvironment{}, clock, 60s, 1024 * 1024);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().message, "the answer is longer than 1048576 bytes");

    // The whole body takes 20 s.
    Result<std::string> slow =
        downloadUpdateFile(origin + "/slow-body", transport, ProxyEnvironment{}, clock, 3s, 4096);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().message, "the time limit has passed");

    // Within its limits the same body arrives whole.
    Result<std::string> whole =
        downloadUpdateFile(origin + "/slow-body", transport, ProxyEnvironment{}, clock, 40s, 100);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(*whole, std::string(100, 's'));
}

} // namespace
} // namespace zkm
