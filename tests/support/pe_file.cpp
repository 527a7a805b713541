// Reads a PE file's headers and import tables by hand: no image is loaded, so nothing it imports runs.
#include "tests/support/pe_file.hpp"

#include <cstddef>
#include <cstring>

#include "platform/ascii.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm::test
{
namespace
{

// Copies a T out of the image, or gives one of all zeros when it does not fit whole. Subtracting
// the offset only after checking it keeps the comparison from wrapping.
template <class T> T at(const std::string& image, std::size_t offset)
{
    T value{};
    if (offset <= image.size() && sizeof(T) <= image.size() - offset)
        std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

} // namespace

PeFile::PeFile(const std::wstring& path) : bytes(readFile(path))
{
    auto dos = at<IMAGE_DOS_HEADER>(bytes, 0);
    headers = at<IMAGE_NT_HEADERS64>(bytes, dos.e_lfanew);
    // The section table follows the optional header, whose size varies and is given in the file
    // header.
    sectionTable =
        dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + headers.FileHeader.SizeOfOptionalHeader;
}

// Finds the section that holds an address in memory and moves it to the file: with a section at
// 0x2000 stored at 0x600, 0x2010 becomes 0x610. An address in no section gives the file's size,
// which callers take as not found.
std::size_t PeFile::fileOffset(DWORD rva) const
{
    for (WORD i = 0; i < headers.FileHeader.NumberOfSections; ++i)
    {
        auto section = at<IMAGE_SECTION_HEADER>(bytes, sectionTable + i * sizeof(IMAGE_SECTION_HEADER));
        if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize)
            return rva - section.VirtualAddress + section.PointerToRawData;
    }
    return bytes.size();
}

std::vector<std::string> PeFile::importedLibraries() const
{
    std::vector<std::string> names;
    auto name = [&](DWORD rva) {
        std::size_t offset = fileOffset(rva);
        return offset < bytes.size() ? asciiLowered(bytes.c_str() + offset) : std::string("?");
    };
    const auto& directories = headers.OptionalHeader.DataDirectory;
    if (DWORD rva = directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress; rva != 0)
        for (std::size_t offset = fileOffset(rva); offset < bytes.size();
             offset += sizeof(IMAGE_IMPORT_DESCRIPTOR))
        {
            auto descriptor = at<IMAGE_IMPORT_DESCRIPTOR>(bytes, offset);
            // An all-zero entry ends the table, and a read past the end of the file gives one too.
            if (descriptor.Name == 0)
                break;
            names.push_back(name(descriptor.Name));
        }
    // Delay-loaded libraries have a table of their own, and their names follow the others.
    if (DWORD rva = directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress; rva != 0)
        for (std::size_t offset = fileOffset(rva); offset < bytes.size();
             offset += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR))
        {
            auto descriptor = at<IMAGE_DELAYLOAD_DESCRIPTOR>(bytes, offset);
            if (descriptor.DllNameRVA == 0)
                break;
            names.push_back(name(descriptor.DllNameRVA));
        }
    return names;
}

} // namespace zkm::test
