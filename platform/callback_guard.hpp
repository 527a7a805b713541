// Failures inside functions that the system calls back (a window procedure, an engine handler) must
// never cross the system's frames as exceptions: the callback's body runs through the guard, which keeps
// the first failure and ends the loop; the UI thread rethrows it once the loop has returned, where the
// start-up failure guard reports it.
#pragma once

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace zkm
{

class CallbackGuard
{
  public:
    // `endLoop` makes the running message loop return (it must not throw).
    explicit CallbackGuard(std::function<void()> endLoop) : m_endLoop(std::move(endLoop))
    {
    }

    // Runs `body`; an exception is kept and gives `fallback`.
    template <class Body, class R = std::invoke_result_t<Body>>
    R run(Body&& body, R fallback = R()) noexcept
        requires(!std::is_void_v<R>)
    {
        try
        {
            return std::forward<Body>(body)();
        }
        catch (...)
        {
            keep(std::current_exception());
            return fallback;
        }
    }

    template <class Body>
    void run(Body&& body) noexcept
        requires std::is_void_v<std::invoke_result_t<Body>>
    {
        try
        {
            std::forward<Body>(body)();
        }
        catch (...)
        {
            keep(std::current_exception());
        }
    }

    // The first failure wins: later ones are consequences of the first.
    void keep(std::exception_ptr failure) noexcept
    {
        if (m_failure)
            return;
        m_failure = std::move(failure);
        try
        {
            if (m_endLoop)
                m_endLoop();
        }
        catch (...)
        {
        }
    }

    bool failed() const noexcept
    {
        return static_cast<bool>(m_failure);
    }

    // UI thread, outside any callback: rethrows the kept failure, if any.
    void rethrowIfFailed()
    {
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
    }

  private:
    std::function<void()> m_endLoop;
    std::exception_ptr m_failure;
};

} // namespace zkm
