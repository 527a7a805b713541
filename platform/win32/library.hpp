// Loading system libraries and looking up their functions.
#pragma once

#include <windows.h>

#include "platform/win32/handle.hpp"

namespace zkm::win32
{

// A DLL from the system folder only: never the executable's folder, the current directory or PATH.
UniqueModule loadSystemLibrary(const wchar_t* name);

// GetProcAddress typed as the function it names; null when the module lacks it.
template <class Function> Function* procAddress(HMODULE module, const char* name)
{
    FARPROC address = GetProcAddress(module, name);
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(address));
}

} // namespace zkm::win32
