// Command lines for Windows programs: each argument written so that the Microsoft C run time splits the
// line back into exactly the arguments given. Portable; kept free of Result<> for the fuzz target.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zkm
{

// One argument as it must appear on a command line.
std::string quoteArgument(std::string_view argument);

// The arguments quoted and joined by single spaces.
std::string commandLine(const std::vector<std::string>& arguments);

// How the Microsoft C run time splits a command line into argv (the first argument by the program-name
// rule, the others by the argument rules). The inverse of commandLine(); the tests check against it.
std::vector<std::string> splitCommandLine(std::string_view line);

} // namespace zkm
