// Creating the data folder on a real file system.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win32/folders.hpp"
#include "platform/win32/wide.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm
{
namespace
{

// Checks createFolders on real directories, mostly under a TempFolder made afresh per test. Paths
// are built wide for the Windows calls and go through fromWide, since createFolders takes narrow
// text; isFolder then asks the system for the outcome, so the returned value is not the only
// evidence.
bool isFolder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so a missing path would
    // pass the mask alone.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST(Folders, CreatesEveryMissingParent)
{
    test::TempFolder temp;
    std::wstring deep = temp / L"Local\\ZORVEK-KALMIRO-MUSIC\\WebView2";
    EXPECT_TRUE(win32::createFolders(win32::fromWide(deep)));
    EXPECT_TRUE(isFolder(deep));
}

TEST(Folders, AcceptsAnExistingFolderUnchanged)
{
    test::TempFolder temp;
    std::wstring folder = temp / L"ZORVEK-KALMIRO-MUSIC";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(test::writeFile(folder + L"\\kept.txt", "kept"));
    EXPECT_TRUE(win32::createFolders(win32::fromWide(folder)));
    EXPECT_EQ(test::readFile(folder + L"\\kept.txt"), "kept");
    EXPECT_TRUE(win32::createFolders(win32::fromWide(folder + L"\\")));
}

TEST(Folders, FailsWhenAFileIsInTheWay)
{
    test::TempFolder temp;
    ASSERT_TRUE(test::writeFile(temp / L"ZORVEK-KALMIRO-MUSIC", "a file"));
    EXPECT_FALSE(win32::createFolders(win32::fromWide(temp / L"ZORVEK-KALMIRO-MUSIC")));
    // Here the file stands where a parent folder is needed, not at the last name.
    EXPECT_FALSE(win32::createFolders(win32::fromWide(temp / L"ZORVEK-KALMIRO-MUSIC\\WebView2")));
    EXPECT_EQ(test::readFile(temp / L"ZORVEK-KALMIRO-MUSIC"), "a file");
}

TEST(Folders, RelativePathsResolveAgainstTheCurrentDirectory)
{
    test::TempFolder temp;
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(temp.path().c_str()));
    Result<> created = win32::createFolders("ZORVEK-KALMIRO-MUSIC\\WebView2");
    // Restored before the checks and before temp goes out of scope: Windows does not remove a
    // directory that is a process's current one.
    SetCurrentDirectoryW(previous);
    EXPECT_TRUE(created);
    EXPECT_TRUE(isFolder(temp / L"ZORVEK-KALMIRO-MUSIC\\WebView2"));
}

TEST(Folders, RefusesTextsThatCannotBeAPath)
{
    EXPECT_FALSE(win32::createFolders(""));
    // The explicit length of 3 keeps the NUL; a plain literal would end at "a", a usable relative
    // name.
    EXPECT_FALSE(win32::createFolders(std::string_view("a\0b", 3)));
}

} // namespace
} // namespace zkm
