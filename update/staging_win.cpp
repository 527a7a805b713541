// The Windows checks of an installer and the staged update's life in the per-user folder. Every check
// runs on a handle that keeps writers out (FILE_SHARE_READ only), so the file that is checked is the
// file that is started. A signature check under Wine verifies the file's digest but not the chain of
// its certificate: the comparison with the program's own signer is what refuses a stranger's file.
#include <windows.h>

#include <array>
#include <softpub.h>
#include <wintrust.h>

#include "platform/sha256.hpp"
#include "platform/text_format.hpp"
#include "platform/version_resource.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/wintrust_api.hpp"
#include "update/staging_win.hpp"
#include "update/version.hpp"

namespace zkm::update
{
namespace
{

constexpr wchar_t kTemporaryName[] = L"download.tmp";
constexpr wchar_t kStagedManifest[] = L"staged.json";
// The installer waits at most this long for the program to end (installer/installer.nsi).
constexpr unsigned kInstallerWaitSeconds = 60;

// The error code is a parameter so that a caller can save GetLastError before its cleanup calls
// overwrite it.
std::unexpected<Error> systemFailure(const std::string& what, DWORD error)
{
    return fail(what + " (error " + std::to_string(error) + ")");
}

// The file position belongs to the handle, and several readers share one handle; each starts here
// instead of relying on where the last one stopped.
Result<> rewind(HANDLE file)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return systemFailure("the file cannot be read", GetLastError());
    return {};
}

// Size and SHA-256 of what the handle reads.
Result<std::pair<std::uint64_t, std::string>> sizeAndHash(HANDLE file)
{
    Result<> at = rewind(file);
    if (!at)
        return std::unexpected(at.error());
    Sha256 sha;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> buffer(256 * 1024);
    while (true)
    {
        DWORD read = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
            return systemFailure("the file cannot be read", GetLastError());
        if (read == 0)
            break;
        // Counted and checked before hashing, so a file that is too large is given up at most one
        // 256 KiB buffer past the limit, whatever its full length.
        size += read;
        if (size > kMaxInstallerBytes)
            return fail("the file is larger than " + std::to_string(kMaxInstallerBytes) + " bytes");
        sha.update(std::span<const std::uint8_t>(buffer.data(), read));
    }
    return std::pair{size, hexDigest(sha.finish())};
}

// Copies the name out, because the blob points into memory that belongs to the certificate; a blob
// of length 0 gives an empty vector.
std::vector<std::uint8_t> bytesOf(const CERT_NAME_BLOB& blob)
{
    return std::vector<std::uint8_t>(blob.pbData, blob.pbData + blob.cbData);
}

win32::UniqueFile openHeld(const std::wstring& path)
{
    // Readers may share it (the system starting it, a scanner); writers and deleters may not.
    return win32::UniqueFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::wstring within(const std::wstring& folder, std::wstring_view name)
{
    return folder + L"\\" + std::wstring(name);
}

Result<> writeFile(const std::wstring& path, std::string_view bytes)
{
    // Share mode 0 keeps every other opener out while the file is half written, and CREATE_ALWAYS
    // empties a leftover of the same name from an earlier attempt.
    win32::UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return systemFailure("the update folder cannot be written", GetLastError());
    std::size_t at = 0;
    while (at < bytes.size())
    {
        // Chunks of at most 1 MiB keep the count within a DWORD whatever the size of `bytes`.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
        DWORD written = 0;
        // A write that succeeds with 0 bytes counts as a failure; otherwise `at` would stand still
        // and the loop would not end.
        if (!WriteFile(file.get(), bytes.data() + at, chunk, &written, nullptr) || written == 0)
            return systemFailure("the update folder cannot be written", GetLastError());
        at += written;
    }
    // The bytes are pushed to the disk before the caller renames the file into place, so that the
    // final name does not come to stand for data still in the cache.
    if (!FlushFileBuffers(file.get()))
        return systemFailure("the update folder cannot be written", GetLastError());
    return {};
}

Result<std::string> readSmallFile(const std::wstring& path, std::size_t limit)
{
    win32::UniqueFile file = openHeld(path);
    if (!file)
        return systemFailure("cannot be opened", GetLastError());
    // One byte more than the limit is asked for, so that an oversized file shows itself: with a
    // limit of 4096, a longer file gives 4097 bytes, which readManifest refuses by length. A cut
    // at exactly 4096 could pass for a whole manifest.
    std::string text(limit + 1, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr))
        return systemFailure("cannot be read", GetLastError());
    text.resize(read);
    return text;
}

} // namespace

// Verifies the signature through WinVerifyTrust, then takes the signer's certificate from the
// state that the verification left open. That state must be closed again, so once the verification
// has run there is no early return: success and failure both go through the closing call at the
// end.
Result<SignerIdentity> fileSigner(HANDLE file, const std::wstring& path)
{
    const win32::WinTrustApi* api = win32::loadWinTrust();
    if (api == nullptr)
        return fail("wintrust.dll cannot be loaded from the system folder");
    // The check reads the file through the handle, from wherever it stands.
    Result<> start = rewind(file);
    if (!start)
        return std::unexpected(start.error());
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    // The path accompanies the handle for Windows' information; the handle given below is the one
    // the caller holds against writers.
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = file;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // The whole chain's revocation, except the root's (which no authority publishes).
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    // VERIFY keeps the provider's state alive in `data.hWVTStateData`, which the helper calls
    // below read.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window says that no user is there to ask. Only a status of 0
    // means accepted; an unsigned file, for example, gives TRUST_E_NOSIGNATURE (0x800B0100).
    LONG status = api->WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    // A filler value: each branch below replaces it before it is returned.
    Result<SignerIdentity> signer = fail("");
    if (status != 0)
        signer = fail("Windows does not accept its signature (WinVerifyTrust: 0x" +
                      hex8(static_cast<std::uint32_t>(status)) + ")");
    else
    {
        CRYPT_PROVIDER_DATA* provider = api->WTHelperProvDataFromStateData(data.hWVTStateData);
        // Signer 0 is the file's first signer, not a countersigner such as a timestamp (the
        // FALSE), and certificate 0 of its chain is the signer's own, with the issuers after it.
        // Each step can give null, so each is tested before the next uses it.
        CRYPT_PROVIDER_SGNR* first =
            provider ? api->WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* certificate = first ? api->WTHelperGetProvCertFromChain(first, 0) : nullptr;
        if (certificate == nullptr || certificate->pCert == nullptr ||
            certificate->pCert->pCertInfo == nullptr)
            signer = fail("its signer cannot be read");
        else
        {
            const CERT_CONTEXT& context = *certificate->pCert;
            // The encoded certificate and both names are copied here, because the context belongs
            // to the state that is closed below.
            signer = SignerIdentity{std::vector<std::uint8_t>(context.pbCertEncoded,
                                                              context.pbCertEncoded + context.cbCertEncoded),
                                    bytesOf(context.pCertInfo->Subject), bytesOf(context.pCertInfo->Issuer)};
        }
    }
    // Closing is a second call with the same action and the same `data`. It is made after a
    // refused signature too, since the state is allocated then as well; its result cannot change
    // the verdict already in `signer`.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    (void)api->WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return signer;
}

Result<SignerIdentity> programSigner()
{
    // Windows paths reach 32767 characters, so with the terminator this buffer holds the longest
    // one. A returned length equal to the buffer's size means the path was cut, and is refused
    // below.
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return systemFailure("the program's path cannot be read", GetLastError());
    path.resize(length);
    // Deletion is shared here, unlike in openHeld: another process may rename or delete the
    // program's file while its signature is read.
    win32::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return systemFailure("the program's file cannot be opened", GetLastError());
    return fileSigner(file.get(), path);
}

// Mapped as an image resource only: none of its code runs, and nothing it imports is loaded.
Result<FixedFileVersion> fileVersion(const std::wstring& path)
{
    // The module must outlive the parsing below, because `data` points into its mapping; the
    // version returned is a copy.
    win32::UniqueModule module(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module)
        return systemFailure("its resources cannot be read", GetLastError());
    HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    HGLOBAL loaded = resource == nullptr ? nullptr : LoadResource(module.get(), resource);
    // A missing resource passes through as null from one step to the next, so the single test
    // below covers a failure to find, load or lock it.
    const auto* data = static_cast<const BYTE*>(loaded == nullptr ? nullptr : LockResource(loaded));
    if (data == nullptr)
        return fail("it has no version resource");
    std::optional<FixedFileVersion> fixed =
        fixedFileVersion(std::span(data, SizeofResource(module.get(), resource)));
    if (!fixed)
        return fail("its version resource cannot be read");
    return *fixed;
}

// The order runs from content to origin to version: the size and hash tie the file to the
// manifest, the signer ties it to this program, and the version resource shows that the signed
// file is the release the manifest names. The first failure ends the check. The caller must keep
// `file` open throughout, because fileVersion opens the file again by `path`, and the held handle
// keeps that path from being rewritten or replaced meanwhile.
Result<> checkInstaller(HANDLE file, const std::wstring& path, const UpdateManifest& manifest,
                        const SignerIdentity& program, const FixedFileVersion& running)
{
    Result<std::pair<std::uint64_t, std::string>> content = sizeAndHash(file);
    if (!content)
        return std::unexpected(content.error());
    // The size goes first so that a truncated file is reported by its byte counts, and not merely
    // as another hash.
    if (content->first != manifest.size)
        return fail(std::to_string(content->first) + " bytes, the manifest says " +
                    std::to_string(manifest.size));
    if (content->second != manifest.sha256)
        return fail("its SHA-256 is not the manifest's");
    // sizeAndHash has left the handle at the end of the file; fileSigner rewinds it.
    Result<SignerIdentity> signer = fileSigner(file, path);
    if (!signer)
        return std::unexpected(signer.error());
    if (compareSigners(program, *signer) == SignerMatch::Other)
        return fail("its signer is not this program's");
    Result<FixedFileVersion> version = fileVersion(path);
    if (!version)
        return std::unexpected(version.error());
    // Compared as numbers, so a manifest's "1.0.2" matches a resource of 1.0.2.0.
    if (!(*version == manifest.version))
        return fail("its version resource says " + versionText(*version) + ", the manifest " +
                    versionText(manifest.version));
    // Tested here too, whatever the caller compared before: a correctly signed older installer, or
    // the running version itself, is refused.
    if (compareVersions(*version, running) <= 0)
        return fail("its version " + versionText(*version) + " is not higher than this program's " +
                    versionText(running));
    return {};
}

std::wstring updateFolder(const std::string& dataFolder)
{
    return win32::toWide(dataFolder).value_or(L"") + L"\\Update";
}

namespace
{

// The installer's file name that the staged manifest names, if there is a readable one.
std::optional<std::wstring> stagedInstallerName(const std::wstring& folder)
{
    // A manifest that is missing, unreadable or refused by readManifest gives nullopt, so a name
    // returned from here has passed the check against its version and stays within the folder.
    Result<std::string> text = readSmallFile(within(folder, kStagedManifest), kMaxManifestBytes);
    if (!text)
        return std::nullopt;
    Result<UpdateManifest> manifest = readManifest(*text);
    if (!manifest)
        return std::nullopt;
    return win32::toWide(manifest->installer);
}

} // namespace

void removeStagedUpdate(const std::wstring& folder)
{
    // The manifest first: without it, whatever is left is not a staged update.
    std::optional<std::wstring> name = stagedInstallerName(folder);
    // The name had to be read before this, as the manifest is the record of it. When no name could
    // be read, the manifest alone is deleted and an installer beside it stays.
    DeleteFileW(within(folder, kStagedManifest).c_str());
    if (name)
        DeleteFileW(within(folder, *name).c_str());
}

// Works in two phases: write and check under a temporary name, then move into place. Until the
// first move, a failure touches nothing but the temporary file. The manifest is what
// openStagedUpdate looks for, so its replacement is the moment at which the new update counts as
// staged.
Result<std::string> stageInstaller(const std::string& bytes, const UpdateManifest& manifest,
                                   const std::wstring& folder, const SignerIdentity& program,
                                   const FixedFileVersion& running)
{
    // Makes the last folder of the path only, so the data folder above it must exist; an update
    // folder left from an earlier run is no error.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return systemFailure("the update folder cannot be made", GetLastError());
    const std::wstring temporary = within(folder, kTemporaryName);
    Result<> written = writeFile(temporary, bytes);
    if (!written)
    {
        DeleteFileW(temporary.c_str());
        return std::unexpected(written.error());
    }
    // The lambda limits the life of `held`: the handle shares neither writing nor deletion, so the
    // file could be neither moved nor deleted below while it is open.
    Result<> checked = [&]() -> Result<> {
        win32::UniqueFile held = openHeld(temporary);
        if (!held)
            return systemFailure("the downloaded file cannot be opened", GetLastError());
        return checkInstaller(held.get(), temporary, manifest, program, running);
    }();
    if (!checked)
    {
        DeleteFileW(temporary.c_str());
        return std::unexpected(checked.error());
    }
    // The installer under its own name, then the manifest, whose replacement makes it the staged
    // update; the earlier staged installer goes last. Until the manifest is replaced, the earlier staged
    // update stays whole: a failure (a file of that name held open by a running installer) keeps it.
    const std::optional<std::wstring> earlier = stagedInstallerName(folder);
    std::optional<std::wstring> name = win32::toWide(manifest.installer);
    const std::wstring installerName = name.value_or(L"installer.exe");
    const std::wstring installer = within(folder, installerName);
    // File names on Windows ignore case, hence the ordinal comparison with TRUE. When both names
    // are the same file, the move below overwrites the earlier installer, and deleting the
    // "earlier" one at the end would delete the new one.
    const bool replacesEarlier =
        earlier && CompareStringOrdinal(earlier->c_str(), -1, installerName.c_str(), -1, TRUE) == CSTR_EQUAL;
    // Written without escaping, which rests on the manifest having passed readManifest: its
    // version is digits and dots, its installer name follows from the version, and its hash is
    // hexadecimal, so no quote or backslash can occur. openStagedUpdate reads this text back
    // through the same reader.
    std::string manifestText = "{\"version\": \"" + manifest.versionText + "\", \"installer\": \"" +
                               manifest.installer + "\", \"size\": " + std::to_string(manifest.size) +
                               ", \"sha256\": \"" + manifest.sha256 + "\"}\n";
    // The manifest is written beside its final name and then renamed over it, so that a failed or
    // interrupted write leaves the old staged.json whole rather than a partial one.
    const std::wstring manifestTemporary = within(folder, L"staged.json.tmp");
    if (!MoveFileExW(temporary.c_str(), installer.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        // Saved first, because DeleteFileW may set another last error.
        DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return systemFailure("the update cannot be put in place", error);
    }
    if (!writeFile(manifestTemporary, manifestText) ||
        !MoveFileExW(manifestTemporary.c_str(), within(folder, kStagedManifest).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        DWORD error = GetLastError();
        // The earlier manifest still names its own installer; one of the same name was replaced by a
        // checked installer of the same version, which that manifest describes no more: it goes.
        DeleteFileW(installer.c_str());
        if (replacesEarlier)
            removeStagedUpdate(folder);
        DeleteFileW(manifestTemporary.c_str());
        return systemFailure("the update cannot be put in place", error);
    }
    // Staging 1.0.3 over 1.0.2 deletes the 1.0.2 installer here, once the manifest no longer names
    // it. A failed deletion is ignored: the file is merely left over, and no manifest leads to it.
    if (earlier && !replacesEarlier)
        DeleteFileW(within(folder, *earlier).c_str());
    return win32::fromWide(installer);
}

// Repeats the full check on the file as it lies now, since it may have changed since it was
// staged. On success the open handle moves into the result, so the file stays closed to writers
// from this check until the caller lets go of it.
Result<std::optional<StagedUpdate>> openStagedUpdate(const std::wstring& folder,
                                                     const SignerIdentity& program,
                                                     const FixedFileVersion& running)
{
    const std::wstring manifestPath = within(folder, kStagedManifest);
    // A missing file or folder is the ordinary case of nothing staged. Another error falls through
    // to the read below, which fails with its own message.
    if (GetFileAttributesW(manifestPath.c_str()) == INVALID_FILE_ATTRIBUTES)
    {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::optional<StagedUpdate>();
    }
    Result<std::string> text = readSmallFile(manifestPath, kMaxManifestBytes);
    // A manifest that cannot be read, perhaps because another process holds it, is reported and
    // left in place; one that is read but refused is removed below.
    if (!text)
        return fail("the staged update's manifest " + text.error().message);
    Result<UpdateManifest> manifest = readManifest(*text);
    if (!manifest)
    {
        removeStagedUpdate(folder);
        return fail("the staged update's manifest: " + manifest.error().message);
    }
    // Installed already (this program is that version or a later one): it has done its work.
    if (offerFor(*manifest, running) != UpdateOffer::Newer)
    {
        // For example, after a staged 1.0.3 has been installed, the running 1.0.3 finds it no
        // longer newer, clears it away and reports nothing staged rather than a failure.
        removeStagedUpdate(folder);
        return std::optional<StagedUpdate>();
    }
    StagedUpdate staged;
    staged.manifest = *manifest;
    staged.installer = within(folder, win32::toWide(manifest->installer).value_or(L"installer.exe"));
    staged.file = openHeld(staged.installer);
    if (!staged.file)
    {
        // Taken before the removal, whose own file calls would overwrite it.
        DWORD error = GetLastError();
        removeStagedUpdate(folder);
        return systemFailure("the staged installer cannot be opened", error);
    }
    Result<> checked = checkInstaller(staged.file.get(), staged.installer, staged.manifest, program, running);
    if (!checked)
    {
        // The handle must close first: it does not share deletion, so our own hold would make the
        // removal of the installer fail.
        staged.file.reset();
        removeStagedUpdate(folder);
        return fail("the staged installer is refused: " + checked.error().message);
    }
    return std::optional<StagedUpdate>(std::move(staged));
}

// Call this while `staged.file` is still open, so that the file started is the one
// openStagedUpdate checked. The process id on the command line tells the installer which process
// to wait for, so this program has to end soon afterwards.
Result<> startStagedInstaller(const StagedUpdate& staged)
{
    // The installer's own folder as its current directory; no handle of ours is inherited.
    std::wstring commandLine = L"\"" + staged.installer + L"\" /S /WAITPID=" +
                               std::to_wstring(GetCurrentProcessId()) + L" /WAITSECONDS=" +
                               std::to_wstring(kInstallerWaitSeconds);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The command line is passed through `data()` because CreateProcessW may write into that
    // buffer, which a constant string would not allow. The path is quoted in it, as a folder name
    // may contain spaces.
    if (!CreateProcessW(staged.installer.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
        return systemFailure("the staged installer cannot be started", GetLastError());
    // Closing these handles does not end the installer; it only gives up our references to the
    // process and its first thread.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

} // namespace zkm::update
