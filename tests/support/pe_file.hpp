// A Windows executable read from its file: headers and the libraries its import table names.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zkm::test
{

struct PeFile
{
    std::string bytes;
    IMAGE_NT_HEADERS64 headers{};
    std::size_t sectionTable = 0;

    explicit PeFile(const std::wstring& path);

    // The file offset of a relative virtual address, or the file's size when no section holds it.
    std::size_t fileOffset(DWORD rva) const;
    // In lower case, in the order of the import table (delay-loaded imports included).
    std::vector<std::string> importedLibraries() const;
};

} // namespace zkm::test
