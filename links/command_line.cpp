// Quoting for the Microsoft C run time's command-line splitting, which most Windows programs (the
// system's URL handler among them) use to read their arguments.
#include "links/command_line.hpp"

#include <cstddef>

namespace zkm
{
namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::string quoteArgument(std::string_view argument)
{
    if (argument.empty())
        return "\"\"";
    bool blank = argument.find_first_of(" \t") != std::string_view::npos;
    if (argument.find_first_of("\"\\") == std::string_view::npos && !blank)
        return std::string(argument);

    // Backslashes are literal except in a run that ends at a double quote, where each pair stands for
    // one backslash and an odd one escapes the quote.
    std::string out;
    if (blank)
        out += '"';
    std::size_t backslashes = 0;
    for (char c : argument)
    {
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    if (blank)
    {
        out.append(backslashes * 2, '\\');
        out += '"';
    }
    else
    {
        out.append(backslashes, '\\');
    }
    return out;
}

std::string commandLine(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const std::string& argument : arguments)
    {
        if (!line.empty())
            line += ' ';
        line += quoteArgument(argument);
    }
    return line;
}

std::vector<std::string> splitCommandLine(std::string_view line)
{
    std::vector<std::string> arguments;
    std::size_t i = 0;

    // The program name: double quotes group and vanish, backslashes are plain characters.
    std::string name;
    bool quoted = false;
    for (; i < line.size(); ++i)
    {
        if (line[i] == '"')
            quoted = !quoted;
        else if (!quoted && isBlank(line[i]))
            break;
        else
            name += line[i];
    }
    arguments.push_back(std::move(name));

    for (;;)
    {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i == line.size())
            break;
        std::string argument;
        quoted = false;
        while (i < line.size() && (quoted || !isBlank(line[i])))
        {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\')
            {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"')
            {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1)
                {
                    argument += '"';
                    ++i;
                }
                else if (quoted && i + 1 < line.size() && line[i + 1] == '"')
                {
                    argument += '"'; // "" inside quotes: a literal quote, still quoted
                    i += 2;
                }
                else
                {
                    quoted = !quoted;
                    ++i;
                }
            }
            else
            {
                argument.append(backslashes, '\\');
                if (backslashes == 0 && i < line.size())
                    argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

} // namespace zkm
