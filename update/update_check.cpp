// The order is the defence: nothing of the installer is fetched before the manifest offers a newer
// version, nothing beyond the manifest's size is read, and the Windows checks run on a file whose
// bytes already have the manifest's size and hash.
#include "update/update_check.hpp"

#include "platform/sha256.hpp"
#include "update/download.hpp"
#include "update/version.hpp"

namespace zkm
{
namespace
{

// Counts bytes of the message, not characters; with the prefix and the dots, a line is at most 8 +
// 300 + 3 = 311 bytes.
constexpr std::size_t kMaxLine = 300;

} // namespace

std::string updateLine(std::string_view message)
{
    std::string line = "Update: ";
    if (message.size() > kMaxLine)
    {
        // `message[end]` is the first byte left out. If it is a UTF-8 continuation byte
        // (10xxxxxx), the cut would split a character, so it moves back to that character's first
        // byte: for one filling bytes 299 to 301, `end` goes from 300 to 299.
        std::size_t end = kMaxLine;
        while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
            --end;
        line += message.substr(0, end);
        line += "...";
    }
    else
        line += message;
    return line;
}

UpdateCheckOutcome runUpdateCheck(const UpdateCheckPorts& ports, std::string_view folderUrl,
                                  const FixedFileVersion& running,
                                  const std::optional<UpdateManifest>& alreadyStaged)
{
    UpdateCheckOutcome outcome;
    // Moves `outcome` away, so a call to `stop` must be returned at once and `outcome` not used
    // after it; `staged` is still empty at each such call.
    auto stop = [&](std::string message) {
        outcome.lines.push_back(updateLine(message));
        return std::move(outcome);
    };
    const std::string manifestUrl = std::string(folderUrl) + "update.json";
    Result<std::string> text = ports.download(manifestUrl, kManifestTimeLimit, kMaxManifestBytes);
    if (!text)
        return stop("the manifest " + manifestUrl + " could not be read: " + text.error().message);
    Result<UpdateManifest> manifest = readManifest(*text);
    if (!manifest)
        return stop("ignored " + manifestUrl + ": " + manifest.error().message);
    if (offerFor(*manifest, running) != UpdateOffer::Newer)
        return stop("ignored " + manifestUrl + ": version " + manifest->versionText +
                    " is not higher than this program's " + versionText(running));
    // With 1.0.2 staged, an offer of 1.0.2 ends here without a download, while 1.0.3 goes on and
    // replaces it.
    if (alreadyStaged && offerFor(*manifest, alreadyStaged->version) != UpdateOffer::Newer)
        return stop("version " + alreadyStaged->versionText +
                    " is staged already, installed when the window closes");

    const std::string installerUrl = std::string(folderUrl) + manifest->installer;
    // The manifest's own size is the byte limit, and readManifest has already held it to
    // kMaxInstallerBytes.
    Result<std::string> installer = ports.download(installerUrl, kInstallerTimeLimit, manifest->size);
    if (!installer)
        return stop("the installer " + installerUrl +
                    " could not be downloaded: " + installer.error().message);
    // The limit bounds the answer from above only; this catches a body that ended early.
    if (installer->size() != manifest->size)
        return stop("refused " + installerUrl + ": " + std::to_string(installer->size()) +
                    " bytes, the manifest says " + std::to_string(manifest->size));
    // Hashed in memory, so that a wrong download is refused before the stage port writes anything
    // to the disk.
    Sha256 sha;
    sha.update(*installer);
    if (hexDigest(sha.finish()) != manifest->sha256)
        return stop("refused " + installerUrl + ": its SHA-256 is not the manifest's");

    Result<std::string> staged = ports.stage(*installer, *manifest);
    if (!staged)
        return stop("refused " + installerUrl + ": " + staged.error().message);
    // Set on this path alone, so a value here means that the port has put the update in place.
    outcome.staged = *staged;
    outcome.lines.push_back(
        updateLine("version " + manifest->versionText + " is ready, installed when the window closes"));
    return outcome;
}

} // namespace zkm
