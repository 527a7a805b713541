// Work for the UI thread: any thread appends an action and wakes the UI thread; the window loop takes
// the whole queue at once and runs it there, in posting order.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace zkm
{

class DispatchQueue
{
  public:
    using Action = std::function<void()>;

    // `wake` tells the UI thread that work is waiting; it is called after the lock is released.
    explicit DispatchQueue(std::function<void()> wake);

    // Any thread.
    void post(Action action);

    // UI thread: takes every queued action, leaving the queue empty, and runs them in order outside
    // the lock, so an action may post further work (it runs at the next wake-up).
    void runPending();

    // Drops what is queued; later posts are dropped too. Once the loop has ended nothing runs.
    void close();

    // The lock that guards the queue; the page function table shares it.
    std::mutex& mutex() noexcept
    {
        return m_mutex;
    }

  private:
    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::vector<Action> m_actions;
    bool m_closed = false;
};

} // namespace zkm
