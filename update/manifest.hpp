// The update manifest that the operator's release writes beside the installer (docs/shipping.md):
//   {"version": "1.0.2", "installer": "ZORVEK_KALMIRO_MUSIC_Setup_1.0.2.exe", "size": 1234567,
//    "sha256": "<64 lower-case hexadecimal digits>"}
// It comes from the network: it is read bounded, and everything in it is checked before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/version_resource.hpp"

namespace zkm
{

// A manifest is under 300 bytes; a longer answer is not read.
inline constexpr std::size_t kMaxManifestBytes = 4096;
// No installer of the program comes near it: a larger size in a manifest refuses the manifest.
inline constexpr std::uint64_t kMaxInstallerBytes = 64ull * 1024 * 1024;

struct UpdateManifest
{
    FixedFileVersion version;
    std::string versionText; // as the manifest writes it
    std::string installer;   // a file name in the manifest's folder
    std::uint64_t size = 0;
    std::string sha256; // 64 lower-case hexadecimal digits
};

// The manifest, or why it is refused. Unknown members are ignored; the installer's name must be the
// one the release writes for that version, so a manifest cannot point at another file.
Result<UpdateManifest> readManifest(std::string_view json);

// The installer's file name for a version as the manifest writes it.
std::string installerFileName(std::string_view versionText);

enum class UpdateOffer
{
    Newer,    // worth downloading
    NotNewer, // the same version or an older one: never installed
};

UpdateOffer offerFor(const UpdateManifest& manifest, const FixedFileVersion& running);

} // namespace zkm
