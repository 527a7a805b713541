// A fresh folder under the temporary directory, removed with everything in it at the end of the test.
#pragma once

#include <string>

namespace zkm::test
{

class TempFolder
{
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const
    {
        return m_path;
    }
    // path() + "\" + name
    std::wstring operator/(std::wstring_view name) const;

  private:
    std::wstring m_path;
};

// Removes a file or a folder tree; missing is fine.
void removeAll(const std::wstring& path);
bool copyFile(const std::wstring& from, const std::wstring& to);
bool writeFile(const std::wstring& path, std::string_view content);
std::string readFile(const std::wstring& path);

} // namespace zkm::test
