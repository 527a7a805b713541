// An opener platform for tests: a file system of absolute paths (compared in any letter case), an
// environment, and a record of every query and every process started.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "links/open_external.hpp"
#include "platform/path.hpp"

namespace zkm
{

class FakeOpenerPlatform final : public OpenerPlatform
{
  public:
    std::vector<std::string> variables;
    std::string currentDirectory = "C:\\work";
    std::string windowsDirectory = "C:\\Windows";
    Result<> startResult;

    std::vector<std::string> queries; // every path given to fileKind, as given
    std::vector<ProcessRequest> started;

    // A file; files with the same `identity` are one file reached by several paths. Identity 0 is
    // a file that cannot be examined.
    void addFile(const std::string& path, std::uint64_t identity)
    {
        m_entries[key(path)] = Entry{FileKind::File, identity};
    }
    void addDirectory(const std::string& path)
    {
        m_entries[key(path)] = Entry{FileKind::Directory, 0};
    }

    std::vector<std::string> environment() override
    {
        return variables;
    }
    FileKind fileKind(const std::string& path) override
    {
        queries.push_back(path);
        auto found = m_entries.find(key(path));
        return found == m_entries.end() ? FileKind::Missing : found->second.kind;
    }
    std::optional<FileId> fileId(const std::string& path) override
    {
        auto found = m_entries.find(key(path));
        if (found == m_entries.end() || found->second.identity == 0)
            return std::nullopt;
        return FileId{7, found->second.identity};
    }
    std::string windowsFolder() override
    {
        return windowsDirectory;
    }
    Result<> startProcess(const ProcessRequest& request) override
    {
        started.push_back(request);
        return startResult;
    }

  private:
    struct Entry
    {
        FileKind kind;
        std::uint64_t identity;
    };

    std::string key(const std::string& path) const
    {
        // "C:x" is relative to the current directory of drive C:, which is ours.
        auto separator = [](char c) { return c == '\\' || c == '/'; };
        std::string full;
        if (path.size() >= 2 && separator(path[0]) && separator(path[1]))
            full = cleanPath(path);
        else if (path.size() >= 2 && path[1] == ':')
            full = path.size() >= 3 && separator(path[2]) ? cleanPath(path)
                                                          : joinPath(currentDirectory, path.substr(2));
        else
            full = joinPath(currentDirectory, path);
        for (char& c : full)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return full;
    }

    std::map<std::string, Entry> m_entries;
};

} // namespace zkm
