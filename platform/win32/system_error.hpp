// The operating system's text for an error code.
#pragma once

#include <windows.h>

#include <string>

namespace zkm::win32
{

// From the system's message table, US English first, then the system's language, without the trailing
// line break; "winapi error #N" when the system has no text for the code.
std::string systemMessage(DWORD code);

} // namespace zkm::win32
