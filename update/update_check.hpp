// One update check, in order: the manifest, the offer, the installer's download with its size and
// SHA-256, then the Windows checks and the staging. Portable over two ports; every failure ends the
// check with one line, and nothing is staged unless every check passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/version_resource.hpp"
#include "update/manifest.hpp"

namespace zkm
{

struct UpdateCheckPorts
{
    // The body of a 200 answer for the URL, at most the byte limit, within the time limit.
    std::function<Result<std::string>(std::string_view url, std::chrono::milliseconds timeLimit,
                                      std::uint64_t byteLimit)>
        download;
    // Writes the installer to a temporary file of the update folder, checks it there as Windows sees it
    // (signature, signer, version resource) and puts it in place as the staged update, returning its
    // path; any failure deletes the file and changes nothing else.
    std::function<Result<std::string>(const std::string& installer, const UpdateManifest& manifest)> stage;
};

struct UpdateCheckOutcome
{
    std::vector<std::string> lines; // diagnostic lines, bounded
    std::optional<std::string> staged;
};

// `folderUrl` ends in "/": the manifest is "update.json" there, and the installer beside it.
// `alreadyStaged` is the manifest of an update staged already (checked as it lies): an offer of no
// higher version is not fetched again, and the staged update stays.
UpdateCheckOutcome runUpdateCheck(const UpdateCheckPorts& ports, std::string_view folderUrl,
                                  const FixedFileVersion& running,
                                  const std::optional<UpdateManifest>& alreadyStaged = std::nullopt);

// The diagnostic line for an update's message: "Update: " and the message, cut to a bounded length.
std::string updateLine(std::string_view message);

} // namespace zkm
