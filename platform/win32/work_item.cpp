// Work items on the system's thread pool, with a thread of their own as the second choice: a caller
// that waits with a deadline, or that must keep its window answering, never runs the work itself.
#include <windows.h>

#include <memory>

#include "platform/win32/handle.hpp"
#include "platform/win32/work_item.hpp"

namespace zkm::win32
{
namespace
{

using Work = std::function<void()>;

void CALLBACK runPooled(PTP_CALLBACK_INSTANCE, void* context)
{
    std::unique_ptr<Work> work(static_cast<Work*>(context));
    (*work)();
}

DWORD WINAPI runOwnThread(void* context)
{
    std::unique_ptr<Work> work(static_cast<Work*>(context));
    (*work)();
    return 0;
}

} // namespace

bool runElsewhere(std::function<void()> work)
{
    auto owned = std::make_unique<Work>(std::move(work));
    if (TrySubmitThreadpoolCallback(&runPooled, owned.get(), nullptr))
    {
        (void)owned.release(); // the work item's now
        return true;
    }
    // Nobody waits for the thread: its handle goes at once, and it ends by itself.
    UniqueHandle thread(CreateThread(nullptr, 0, &runOwnThread, owned.get(), 0, nullptr));
    if (!thread)
        return false;
    (void)owned.release(); // the thread's now
    return true;
}

} // namespace zkm::win32
