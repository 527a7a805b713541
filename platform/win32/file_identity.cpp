#include <windows.h>

#include "platform/win32/file_identity.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

namespace zkm::win32
{

FileKind fileKind(const std::string& path)
{
    std::optional<std::wstring> wide = toWide(path);
    if (!wide)
        return FileKind::Missing;
    DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::File;
}

std::optional<FileId> fileId(const std::string& path)
{
    std::optional<std::wstring> wide = toWide(path);
    if (!wide)
        return std::nullopt;
    // No access asked: only the file's metadata is read, which even a file locked by its user allows.
    // Backup semantics let the same call open a folder.
    UniqueFile file(CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information))
        return std::nullopt;
    return FileId{information.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

} // namespace zkm::win32
