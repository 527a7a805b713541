// Diagnostic lines: the few failures a windowed program can only report on its standard error stream.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace zkm
{

// "YYYY/MM/DD HH:MM:SS message" and a line feed, from the given local time.
std::string diagnosticLine(const std::tm& localTime, std::string_view message);

// Writes the line for the current local time to the standard error stream and flushes it.
void writeDiagnostic(std::string_view message);

} // namespace zkm
