/*
 * Cleans and joins Windows paths purely as text. The volume is split off first and only has its
 * separators rewritten; the rest is rebuilt element by element, with the output string serving as
 * the stack that ".." pops. Joining glues its parts together and leaves all tidying to the
 * cleaning step.
 */
#include "platform/path.hpp"

#include "platform/ascii.hpp"

namespace zkm
{
namespace
{

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Length of the leading volume name: "C:" or a UNC "\\server\share" (either separator).
std::size_t volumeLength(std::string_view path)
{
    if (path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0]))
        return 2;
    if (path.size() >= 5 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]) &&
        path[2] != '.')
    {
        std::size_t n = 3;
        while (n < path.size() - 1 && !isSeparator(path[n]))
            ++n;
        // A share name needs at least one character after the separator, so "\\srv\" has no
        // volume, while "\\srv\share\x" gives 11.
        if (n >= path.size() - 1)
            return 0;
        ++n; // the separator after the server name
        if (isSeparator(path[n]) || path[n] == '.')
            return 0;
        while (n < path.size() && !isSeparator(path[n]))
            ++n;
        return n;
    }
    return 0;
}

std::string withBackslashes(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

} // namespace

std::string cleanPath(std::string_view path)
{
    std::size_t volume = volumeLength(path);
    std::string prefix = withBackslashes(path.substr(0, volume));
    std::string_view rest = path.substr(volume);
    if (rest.empty())
    {
        // A bare "C:" becomes "C:." and an empty path "."; a bare UNC volume stays as it is.
        if (volume <= 2)
            prefix.push_back('.');
        return prefix;
    }

    bool rooted = isSeparator(rest[0]);
    std::string out = rooted ? "\\" : "";
    // Elements before `floor` cannot be removed by "..": the root, or leading ".." of a relative path.
    std::size_t floor = out.size();
    for (std::size_t r = 0; r < rest.size();)
    {
        std::size_t end = r;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        std::string_view element = rest.substr(r, end - r);
        r = end + 1;
        if (element.empty() || element == ".")
            continue;
        if (element == "..")
        {
            if (out.size() > floor)
            {
                // Cuts the last element with its separator, but never below `floor`: "a\b" becomes
                // "a", while "\a" has its only separator at 0, under the floor of 1, and becomes
                // "\".
                std::size_t cut = out.find_last_of('\\');
                out.resize(cut == std::string::npos || cut < floor ? floor : cut);
            }
            else if (!rooted)
            {
                out += out.empty() ? ".." : "\\..";
                // Raising the floor protects this ".." from the next one, so "..\.." stays whole.
                floor = out.size();
            }
            continue;
        }
        if (out.size() > (rooted ? 1u : 0u))
            out += '\\';
        out += element;
    }
    if (out.empty())
        out.push_back('.');
    // Cleaning "./C:x" must not turn a relative element into a drive: keep it marked as relative.
    if (volume == 0 && !rooted && volumeLength(out) == 2)
        out.insert(0, ".\\");
    prefix.append(out);
    return prefix;
}

std::string joinPath(std::string_view base, std::string_view name)
{
    if (base.empty() && name.empty())
        return "";
    // Gluing an empty base on would put a separator first and turn the relative "a" into the
    // rooted "\a".
    if (base.empty())
        return cleanPath(name);
    if (name.empty())
        return cleanPath(base);
    std::string joined(base);
    joined += '\\';
    joined += name;
    return cleanPath(joined);
}

} // namespace zkm
