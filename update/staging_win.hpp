// The update's Windows side: what Windows says of an installer file (its Authenticode signature and
// signer, its version resource), the staged update in the program's per-user folder, and its start
// when the window has closed.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/result.hpp"
#include "platform/version_resource.hpp"
#include "platform/win32/handle.hpp"
#include "update/manifest.hpp"
#include "update/signer.hpp"

namespace zkm::update
{

// The signer of the file open as `file` (at `path`) when Windows accepts its Authenticode signature
// (WinVerifyTrust); otherwise why not, with WinVerifyTrust's code.
Result<SignerIdentity> fileSigner(HANDLE file, const std::wstring& path);

// The running program's signer; a failure means an unsigned (or unreadable) program.
Result<SignerIdentity> programSigner();

// The file version of an executable's version resource, read without running any of its code.
Result<FixedFileVersion> fileVersion(const std::wstring& path);

// Every check of an installer file, on the handle held open against writers: the manifest's size and
// SHA-256, a signature Windows accepts, the program's signer, and a version resource equal to the
// manifest's version and higher than `running`.
Result<> checkInstaller(HANDLE file, const std::wstring& path, const UpdateManifest& manifest,
                        const SignerIdentity& program, const FixedFileVersion& running);

// The staged update's folder: "Update" in the program's data folder.
std::wstring updateFolder(const std::string& dataFolder);

// Writes the installer to a temporary file of `folder`, checks it there, and puts it in place as the
// staged update (the installer and its manifest), replacing any earlier one. Returns the staged
// installer's path; on failure the temporary file is deleted and any earlier staged update stays.
Result<std::string> stageInstaller(const std::string& bytes, const UpdateManifest& manifest,
                                   const std::wstring& folder, const SignerIdentity& program,
                                   const FixedFileVersion& running);

// The staged update, checked once more, held open against writers until the handle closes.
struct StagedUpdate
{
    UpdateManifest manifest;
    std::wstring installer;
    win32::UniqueFile file;
};

// nullopt when nothing is staged; a failure when something is staged that does not pass every check
// (or is not newer than `running`), which is then deleted.
Result<std::optional<StagedUpdate>> openStagedUpdate(const std::wstring& folder,
                                                     const SignerIdentity& program,
                                                     const FixedFileVersion& running);

// Deletes the staged update, if any.
void removeStagedUpdate(const std::wstring& folder);

// Starts the staged installer silently, told to wait (bounded) until this process has ended.
Result<> startStagedInstaller(const StagedUpdate& staged);

} // namespace zkm::update
