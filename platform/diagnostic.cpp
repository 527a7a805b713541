/*
 * Formats a time-stamped message and writes it to stderr; the formatting step reads no clock
 * itself.
 */
#include "platform/diagnostic.hpp"

#include <cstdio>

namespace zkm
{

std::string diagnosticLine(const std::tm& localTime, std::string_view message)
{
    // Room for six ints at their widest: 66 characters, 6 separators and the NUL.
    char stamp[80];
    // tm counts years from 1900 and months from 0: 124 and 0 print as 2024/01.
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec);
    std::string line = stamp;
    line += message;
    line += '\n';
    return line;
}

void writeDiagnostic(std::string_view message)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    std::string line = diagnosticLine(local, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace zkm
