// The manifest is read with the same bounded reader as the page's messages: its length is checked
// before a byte is parsed, so its nesting and its numbers stay small too.
#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

#include "update/version.hpp"

namespace zkm
{
namespace
{

// An empty text passes, since no character fails the test; readManifest therefore checks the
// length of 64 beside it.
bool lowerHex(std::string_view text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The pointer leads into `object` and holds no copy, so it is good only while that object lives
// unchanged; nullptr means the member is absent, while a JSON null is found and then fails the
// caller's type test.
const nlohmann::json* member(const nlohmann::json& object, const char* name)
{
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::string installerFileName(std::string_view versionText)
{
    return "ZORVEK_KALMIRO_MUSIC_Setup_" + std::string(versionText) + ".exe";
}

Result<UpdateManifest> readManifest(std::string_view json)
{
    if (json.size() > kMaxManifestBytes)
        return fail("a manifest longer than " + std::to_string(kMaxManifestBytes) + " bytes");
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, so
    // bad input leaves by the same `fail` path as a wrong type.
    nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return fail("a manifest that is not a JSON object");

    UpdateManifest manifest;
    const nlohmann::json* version = member(value, "version");
    if (version == nullptr || !version->is_string())
        return fail("a manifest without its version");
    // Kept as written because the installer's name is built from it: "1.0" and "1.0.0" are equal
    // as numbers but name two different files.
    manifest.versionText = version->get<std::string>();
    std::optional<FixedFileVersion> parsed = parseVersion(manifest.versionText);
    if (!parsed)
        return fail("a manifest whose version is not one");
    manifest.version = *parsed;

    const nlohmann::json* installer = member(value, "installer");
    if (installer == nullptr || !installer->is_string())
        return fail("a manifest without its installer");
    manifest.installer = installer->get<std::string>();
    // parseVersion has let through digits and dots only, so an equal name holds no separator or
    // "..", and can be joined to a folder or a URL as it stands.
    if (manifest.installer != installerFileName(manifest.versionText))
        return fail("a manifest naming another installer than its version's");

    const nlohmann::json* size = member(value, "size");
    // The unsigned test refuses -5, 1.5 and "12" alike, so the conversion below neither wraps nor
    // truncates.
    if (size == nullptr || !size->is_number_unsigned())
        return fail("a manifest without the installer's size");
    manifest.size = size->get<std::uint64_t>();
    if (manifest.size == 0 || manifest.size > kMaxInstallerBytes)
        return fail("a manifest whose installer size is 0 or over " + std::to_string(kMaxInstallerBytes) +
                    " bytes");

    const nlohmann::json* sha256 = member(value, "sha256");
    if (sha256 == nullptr || !sha256->is_string())
        return fail("a manifest without the installer's SHA-256");
    manifest.sha256 = sha256->get<std::string>();
    if (manifest.sha256.size() != 64 || !lowerHex(manifest.sha256))
        return fail("a manifest whose SHA-256 is not 64 lower-case hexadecimal digits");
    return manifest;
}

UpdateOffer offerFor(const UpdateManifest& manifest, const FixedFileVersion& running)
{
    return compareVersions(manifest.version, running) > 0 ? UpdateOffer::Newer : UpdateOffer::NotNewer;
}

} // namespace zkm
