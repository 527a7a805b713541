// Work that must not run on the calling thread (the UI thread, or a wait with a deadline).
#pragma once

#include <functional>

namespace zkm::win32
{

// Where work may run, in the order tried.
enum class WorkPlaces
{
    PoolOrOwnThread, // the system's thread pool, else a thread of its own
    OwnThreadOnly,   // a thread of its own (what is left when the pool refuses)
};

// Starts `work` elsewhere and returns at once; false when no thread could be had: nothing runs then,
// and never on the calling thread. `work` must not throw.
bool runElsewhere(std::function<void()> work, WorkPlaces places = WorkPlaces::PoolOrOwnThread);

} // namespace zkm::win32
