// The program lookup refuses to run a program that would be found only relative to the current
// directory: a folder the user happens to be in (a download folder, a network share) must not be able
// to plant a "rundll32.exe" that we would start with an address from a page.
#include "links/program_lookup.hpp"

#include "platform/path.hpp"

namespace zkm
{
namespace
{

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// "C:\..." or "\\server\..." (either separator); "C:x" and "\x" still depend on the current directory.
bool isAbsolute(std::string_view path)
{
    bool drive = path.size() >= 3 &&
                 ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
                 path[1] == ':' && isSeparator(path[2]);
    bool unc = path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
    return drive || unc;
}

// The first candidate in `directory` (empty: the current directory) that is a file.
std::optional<std::string> findIn(std::string_view directory, const std::vector<std::string>& candidates,
                                  LookupPlatform& platform)
{
    for (const std::string& candidate : candidates)
    {
        std::string path = directory.empty() ? candidate : joinPath(directory, candidate);
        if (platform.fileKind(path) == FileKind::File)
            return path;
    }
    return std::nullopt;
}

bool sameFile(const std::string& a, const std::string& b, LookupPlatform& platform)
{
    std::optional<FileId> first = platform.fileId(a);
    std::optional<FileId> second = platform.fileId(b);
    return first && second && *first == *second;
}

} // namespace

std::optional<std::string> findVariable(const std::vector<std::string>& environment, std::string_view name)
{
    for (const std::string& entry : environment)
    {
        // Names may begin with "=" (the per-drive current directories), so look past the first byte.
        std::size_t equals = entry.find('=', 1);
        if (equals != std::string::npos &&
            equalsIgnoringCase(std::string_view(entry).substr(0, equals), name))
            return entry.substr(equals + 1);
    }
    return std::nullopt;
}

std::vector<std::string> candidateNames(std::string_view name, const std::optional<std::string>& pathExt)
{
    std::string extensions = pathExt.value_or("");
    if (extensions.empty())
        extensions = ".com;.exe;.bat;.cmd";
    std::vector<std::string> names{std::string(name)};
    std::size_t start = 0;
    while (start <= extensions.size())
    {
        std::size_t end = extensions.find(';', start);
        if (end == std::string::npos)
            end = extensions.size();
        std::string extension = extensions.substr(start, end - start);
        if (!extension.empty())
        {
            for (char& c : extension)
                c = lower(c);
            if (extension[0] != '.')
                extension.insert(0, 1, '.');
            names.push_back(std::string(name) + extension);
        }
        start = end + 1;
    }
    return names;
}

std::vector<std::string> pathDirectories(std::string_view path)
{
    std::vector<std::string> directories;
    std::string current;
    bool quoted = false;
    for (char c : path)
    {
        if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted)
        {
            if (!current.empty())
                directories.push_back(std::move(current));
            current.clear();
        }
        else
            current += c;
    }
    if (!current.empty())
        directories.push_back(std::move(current));
    return directories;
}

Result<std::string> lookupProgram(std::string_view name, LookupPlatform& platform)
{
    const std::string prefix = "exec: \"" + std::string(name) + "\": ";
    std::vector<std::string> environment = platform.environment();
    std::vector<std::string> candidates = candidateNames(name, findVariable(environment, "PATHEXT"));

    // A program found relative to the current directory is only remembered: it is an error unless the
    // path names the very same file from an absolute directory.
    std::optional<std::string> relativeHit;
    if (!findVariable(environment, "NoDefaultCurrentDirectoryInExePath"))
        relativeHit = findIn("", candidates, platform);

    for (const std::string& directory : pathDirectories(findVariable(environment, "path").value_or("")))
    {
        std::optional<std::string> hit = findIn(directory, candidates, platform);
        if (!hit)
            continue;
        if (relativeHit && !sameFile(*relativeHit, *hit, platform))
            return fail(prefix + "cannot run executable found relative to current directory");
        if (!isAbsolute(directory))
        {
            if (!relativeHit)
                relativeHit = hit;
            continue;
        }
        return *hit;
    }
    if (relativeHit)
        return fail(prefix + "cannot run executable found relative to current directory");
    return fail(prefix + "executable file not found in %PATH%");
}

} // namespace zkm
