// Work that must not run on the calling thread (the UI thread, or a wait with a deadline).
#pragma once

#include <functional>

namespace zkm::win32
{

// Starts `work` on a thread of the system's pool, else on a thread of its own, and returns at once; false
// when no thread could be had: nothing runs then, and never on the calling thread. `work` must not throw.
bool runElsewhere(std::function<void()> work);

} // namespace zkm::win32
