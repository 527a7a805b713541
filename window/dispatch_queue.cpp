#include "window/dispatch_queue.hpp"

#include <utility>

namespace zkm
{

DispatchQueue::DispatchQueue(std::function<void()> wake) : m_wake(std::move(wake))
{
}

void DispatchQueue::post(Action action)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return; // the action is destroyed outside the lock
        m_actions.push_back(std::move(action));
    }
    if (m_wake)
        m_wake();
}

void DispatchQueue::runPending()
{
    std::vector<Action> taken;
    {
        std::lock_guard lock(m_mutex);
        taken.swap(m_actions);
    }
    for (Action& action : taken)
        action();
}

void DispatchQueue::close()
{
    std::vector<Action> dropped;
    std::lock_guard lock(m_mutex);
    m_closed = true;
    dropped.swap(m_actions);
    // `dropped` is declared first, so its actions are destroyed after the lock is released.
}

} // namespace zkm
