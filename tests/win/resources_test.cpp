// The built executable read back: PE headers, imports and resources.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <gtest/gtest.h>

#include "tests/support/paths.hpp"
#include "tests/support/pe_file.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm
{
namespace
{

// Examines the finished executable as data, without running it. PeFile supplies the headers, while
// Resources maps the file and copies single resources out as byte strings, which at() reads field
// by field. The icon test follows the ids in the group directory to the images themselves. The
// version test turns its record into a tree of VersionBlock with parseBlock and looks up branches
// by key with child.
const std::wstring kProgram = test::buildFile(L"bin\\ZORVEK_KALMIRO_MUSIC.exe");

// Copies the bytes because a field may lie at an offset unaligned for its type. A value that does
// not fit entirely gives zero: a DWORD at offset 6 of 8 bytes would end at 10, so nothing is read.
template <class T> T at(const std::string& image, std::size_t offset)
{
    T value{};
    if (offset + sizeof(T) <= image.size())
        std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

TEST(Resources, IsAStaticallyLinkedGuiProgramForX64)
{
    test::PeFile pe(kProgram);
    // Stops here on a mismatch, since without the signature the fields below would have no
    // meaning.
    ASSERT_EQ(pe.headers.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(pe.headers.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(pe.headers.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(pe.headers.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // What it imports is checked against Windows' known DLLs in planted_library_test.cpp.
}

// Loading as a data file runs no code of the program and loads none of its imports. The strings
// and lists returned are copies and outlive the module.
struct Resources
{
    HMODULE module = LoadLibraryExW(kProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ~Resources()
    {
        if (module != nullptr)
            FreeLibrary(module);
    }

    std::vector<WORD> languages(LPCWSTR type, LPCWSTR name) const
    {
        std::vector<WORD> found;
        // A lambda passed as a Windows callback cannot capture, so the list travels as the
        // LONG_PTR argument. Returning TRUE continues the enumeration. A missing resource leaves
        // the list empty.
        EnumResourceLanguagesW(
            module, type, name,
            [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) -> BOOL {
                reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&found));
        return found;
    }

    std::string data(LPCWSTR type, LPCWSTR name) const
    {
        HRSRC resource = FindResourceExW(module, type, name, 1033);
        if (resource == nullptr)
            return {};
        HGLOBAL loaded = LoadResource(module, resource);
        // The size is passed explicitly because resource data may contain zero bytes. The locked
        // pointer leads into the mapped module and needs no release of its own.
        return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, resource));
    }

    std::vector<std::wstring> types() const
    {
        std::vector<std::wstring> found;
        EnumResourceTypesW(
            module,
            [](HMODULE, LPWSTR type, LONG_PTR list) -> BOOL {
                // A numbered type has no name to copy: its pointer value is the number, so RT_ICON
                // becomes "#3".
                reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(
                    IS_INTRESOURCE(type) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(type)) : type);
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&found));
        // Sorted as text, not by number, which is why the expected list has "#14" and "#16" before
        // "#3".
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST(Resources, HoldsOnlyIconsAndVersionInLanguage1033)
{
    Resources resources;
    ASSERT_NE(resources.module, nullptr);
    // RT_ICON 3, RT_GROUP_ICON 14, RT_VERSION 16; no RT_MANIFEST (24).
    EXPECT_EQ(resources.types(), (std::vector<std::wstring>{L"#14", L"#16", L"#3"}));
    // Comparing the whole list also fails if the resource exists in a second language.
    EXPECT_EQ(resources.languages(RT_GROUP_ICON, MAKEINTRESOURCEW(1)), std::vector<WORD>{1033});
    EXPECT_EQ(resources.languages(RT_VERSION, MAKEINTRESOURCEW(1)), std::vector<WORD>{1033});
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(resources.languages(RT_ICON, MAKEINTRESOURCEW(id)), std::vector<WORD>{1033})
            << "icon " << id;
}

#pragma pack(push, 2)
// An entry takes 14 bytes in the file. Default packing would pad the structure to 16, and the
// second entry would be read at 22 instead of 20.
struct GroupEntry
{
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(Resources, IconGroupOneHoldsFourRgbPngImages)
{
    Resources resources;
    std::string group = resources.data(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u);
    EXPECT_EQ(at<WORD>(group, 0), 0);
    EXPECT_EQ(at<WORD>(group, 2), 1);
    // The loop below reads four entries, so any other count ends the test.
    ASSERT_EQ(at<WORD>(group, 4), 4);
    const int sizes[] = {16, 32, 48, 256};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(sizes[i]);
        auto entry = at<GroupEntry>(group, 6 + i * sizeof(GroupEntry));
        // One byte cannot hold 256, so the icon format writes 0 for it: 256 % 256 is 0, while 48
        // stays 48.
        EXPECT_EQ(entry.width, sizes[i] % 256);
        EXPECT_EQ(entry.height, sizes[i] % 256);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bitCount, 32);
        EXPECT_EQ(entry.id, i + 1);

        std::string png = resources.data(RT_ICON, MAKEINTRESOURCEW(entry.id));
        EXPECT_EQ(png.size(), entry.bytes);
        // The 8-byte signature and the 25-byte IHDR chunk make 33, which covers every offset read
        // below.
        ASSERT_GE(png.size(), 33u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        // PNG stores numbers with the high byte first. A width of 16 is read here as 0x10000000
        // and swapped back to 0x10.
        EXPECT_EQ(_byteswap_ulong(at<DWORD>(png, 16)), static_cast<DWORD>(sizes[i]));
        EXPECT_EQ(_byteswap_ulong(at<DWORD>(png, 20)), static_cast<DWORD>(sizes[i]));
        EXPECT_EQ(png[24], 8); // bit depth
        EXPECT_EQ(png[25], 2); // colour type: RGB, no alpha
    }
}

// A VS_VERSIONINFO block: length, value length, type, key, then the value and children, 32-bit aligned.
struct VersionBlock
{
    std::wstring key;
    std::string value;
    std::vector<VersionBlock> children;
};

// Offsets count from the start of the whole record, because alignment does too; children are
// therefore parsed from the same data, not from a cut-out piece. end receives the block's unpadded
// end, which the caller aligns to find the next sibling.
VersionBlock parseBlock(const std::string& data, std::size_t offset, std::size_t& end)
{
    auto align = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
    WORD length = at<WORD>(data, offset);
    WORD valueLength = at<WORD>(data, offset + 2);
    WORD type = at<WORD>(data, offset + 4);
    VersionBlock block;
    std::size_t p = offset + 6;
    for (wchar_t c; (c = at<wchar_t>(data, p)) != 0; p += 2)
        block.key += c;
    // Skips the key's terminator, then the padding. For the root, 15 characters end at 36, the
    // terminator at 38, and the value starts at 40.
    p = align(p + 2);
    // Text values give their length in characters, binary ones in bytes: "1.0.1" with its
    // terminator counts 6 and takes 12 bytes.
    std::size_t valueBytes = type == 1 ? valueLength * 2 : valueLength;
    block.value = data.substr(p, valueBytes);
    p = align(p + valueBytes);
    end = offset + length;
    while (p < end)
    {
        std::size_t childEnd = 0;
        block.children.push_back(parseBlock(data, p, childEnd));
        p = align(childEnd);
    }
    return block;
}

// Searches direct children only. The pointer leads into the given block and is valid as long as
// that block; nullptr means no such key.
const VersionBlock* child(const VersionBlock& block, const std::wstring& key)
{
    for (const VersionBlock& c : block.children)
        if (c.key == key)
            return &c;
    return nullptr;
}

TEST(Resources, VersionRecordOneDescribesTheProduct)
{
    Resources resources;
    std::string data = resources.data(RT_VERSION, MAKEINTRESOURCEW(1));
    std::size_t end = 0;
    VersionBlock root = parseBlock(data, 0, end);
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");

    ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    auto fixed = at<VS_FIXEDFILEINFO>(root.value, 0);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // Each half holds two 16-bit numbers: 1 and 0 here, 1 and 0 in the next, together 1.0.1.0.
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00010000u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, 0x00040004u);
    EXPECT_EQ(fixed.dwFileType, 1u);
    EXPECT_EQ(fixed.dwFileSubtype, 0u);

    const VersionBlock* strings = child(root, L"StringFileInfo");
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->children.size(), 1u);
    const VersionBlock& table = strings->children[0];
    EXPECT_EQ(table.key, L"040c04b0");
    std::vector<std::pair<std::wstring, std::wstring>> values;
    for (const VersionBlock& entry : table.children)
    {
        std::wstring text(reinterpret_cast<const wchar_t*>(entry.value.data()), entry.value.size() / 2);
        // The stored value includes its terminator, which would make the comparison fail.
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        values.emplace_back(entry.key, text);
    }
    std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"CompanyName", L"ZORVEK"},
        {L"FileDescription", L"ZORVEK KALMIRO MUSIC"},
        {L"FileVersion", L"1.0.1"},
        {L"InternalName", L"ZORVEK_KALMIRO_MUSIC"},
        {L"OriginalFilename", L"ZORVEK_KALMIRO_MUSIC.exe"},
        {L"ProductName", L"ZORVEK KALMIRO MUSIC"},
        {L"ProductVersion", L"1.0.1"},
    };
    // Order and count matter too: a moved, added or missing string fails.
    EXPECT_EQ(values, expected);

    const VersionBlock* variables = child(root, L"VarFileInfo");
    ASSERT_NE(variables, nullptr);
    const VersionBlock* translation = child(*variables, L"Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(translation->value.size(), 4u);
    // The pair must spell the string table's key, from which readers find the strings: 0x040C and
    // 1200, which is 0x04B0, give 040c04b0.
    EXPECT_EQ(at<WORD>(translation->value, 0), 0x040C);
    EXPECT_EQ(at<WORD>(translation->value, 2), 1200);
}

} // namespace
} // namespace zkm
