// One update check's outcome, written once by the thread that runs the check and taken by the UI
// thread, which the delivery wakes (as a probe's outcome does, player/probe.hpp).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "update/update_check.hpp"

namespace zkm
{

struct UpdateCheckResult
{
    // The program could not name its own signer (an unsigned build): it never updates itself.
    bool programUnsigned = false;
    UpdateCheckOutcome outcome;
};

class UpdateCheckRun
{
  public:
    // Ends the wake-up it was made for: once it is gone, the wake-up never runs.
    class Watch
    {
      public:
        explicit Watch(UpdateCheckRun* run) noexcept : m_run(run)
        {
        }
        Watch(Watch&& other) noexcept : m_run(std::exchange(other.m_run, nullptr))
        {
        }
        Watch& operator=(Watch&&) = delete;
        ~Watch()
        {
            if (m_run == nullptr)
                return;
            std::lock_guard lock(m_run->m_mutex);
            m_run->m_wake = nullptr;
        }

      private:
        UpdateCheckRun* m_run;
    };

    void deliver(UpdateCheckResult result)
    {
        // Under the lock, so that a Watch ending meanwhile waits for the wake-up (see ProbeOutcome).
        std::lock_guard lock(m_mutex);
        if (m_result)
            return;
        m_result = std::move(result);
        if (m_wake)
            std::exchange(m_wake, nullptr)();
    }
    std::optional<UpdateCheckResult> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_result, std::nullopt);
    }
    // `wake` runs once, on the delivering thread, when the result is delivered while the Watch lives.
    [[nodiscard]] Watch whenDelivered(std::function<void()> wake)
    {
        std::lock_guard lock(m_mutex);
        if (!m_result)
            m_wake = std::move(wake);
        return Watch(this);
    }
    bool delivered() const
    {
        std::lock_guard lock(m_mutex);
        return m_result.has_value();
    }

  private:
    mutable std::mutex m_mutex;
    std::optional<UpdateCheckResult> m_result;
    std::function<void()> m_wake;
};

} // namespace zkm
