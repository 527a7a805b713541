// Work for the program's UI thread: a message-only window of the engine's own, created on that thread,
// whose messages the program's message loop dispatches. A real engine also calls back from the loop,
// never from inside the call that started the work.
#include <windows.h>

#include <deque>
#include <map>
#include <mutex>

#include "tests/engine/engine.hpp"

namespace zkm::engine
{
namespace
{

constexpr UINT kRunQueue = WM_APP + 0x2A;

struct Queue
{
    std::mutex lock;
    std::deque<std::function<void()>> actions;
    HWND window = nullptr;
    std::map<UINT_PTR, std::function<void()>> timers; // UI thread only
    UINT_PTR nextTimer = 1;
};

// Never destroyed: the program may end with ExitProcess while the relay's thread still posts.
Queue& queue()
{
    static Queue* instance = new Queue();
    return *instance;
}

void runSafely(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (...)
    {
        // An exception must not unwind through the program's message loop.
    }
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRunQueue)
    {
        std::deque<std::function<void()>> taken;
        {
            std::lock_guard guard(queue().lock);
            taken.swap(queue().actions);
        }
        for (const auto& action : taken)
            runSafely(action);
        return 0;
    }
    if (message == WM_TIMER)
    {
        KillTimer(window, wParam);
        auto found = queue().timers.find(wParam);
        if (found != queue().timers.end())
        {
            std::function<void()> action = std::move(found->second);
            queue().timers.erase(found);
            runSafely(action);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&windowProcedure), &module);
    return module;
}

} // namespace

void start()
{
    if (queue().window != nullptr)
        return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &windowProcedure;
    windowClass.hInstance = thisModule();
    windowClass.lpszClassName = L"ZkmStandInEngine";
    RegisterClassExW(&windowClass);
    queue().window = CreateWindowExW(0, L"ZkmStandInEngine", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     thisModule(), nullptr);
    connectRelay();
}

void post(std::function<void()> action)
{
    std::lock_guard guard(queue().lock);
    queue().actions.push_back(std::move(action));
    PostMessageW(queue().window, kRunQueue, 0, 0);
}

void postAfter(unsigned milliseconds, std::function<void()> action)
{
    if (milliseconds == 0)
    {
        post(std::move(action));
        return;
    }
    UINT_PTR id = queue().nextTimer++;
    queue().timers.emplace(id, std::move(action));
    SetTimer(queue().window, id, milliseconds, nullptr);
}

} // namespace zkm::engine
