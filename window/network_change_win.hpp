// The system's report that the network changed: any IP interface of the computer coming, going or
// changing its addresses (a Wi-Fi joined, a cable plugged, a VPN up).
#pragma once

#include <windows.h>

#include <functional>

namespace zkm
{

class NetworkChangeWatch
{
  public:
    // `changed` runs on a thread of the system's, once per change; it must only hand the news on.
    // Where the system cannot tell (the IP helper library or its function missing), nothing is reported.
    explicit NetworkChangeWatch(std::function<void()> changed);
    // Returns once no call of `changed` runs any more.
    ~NetworkChangeWatch();
    NetworkChangeWatch(const NetworkChangeWatch&) = delete;
    NetworkChangeWatch& operator=(const NetworkChangeWatch&) = delete;

    bool watching() const noexcept
    {
        return m_registration != nullptr;
    }

  private:
    static void WINAPI onChange(void* context, void* row, int notificationType);

    std::function<void()> m_changed;
    HANDLE m_registration = nullptr;
};

} // namespace zkm
