// The system's report that the network changed: any IP interface of the computer coming, going or
// changing its state (a Wi-Fi joined, a cable plugged, a VPN up), less the changes that cannot matter.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

struct _MIB_IPINTERFACE_ROW; // MIB_IPINTERFACE_ROW of <iphlpapi.h>

namespace zkm
{

class NetworkChangeWatch
{
  public:
    // `changed` runs on a thread of the system's, once per change that may matter; it must only hand the
    // news on. Where the system cannot tell (the IP helper library or its function missing), nothing is
    // reported.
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
    struct Interfaces;
    static void WINAPI onChange(void* context, void* row, int notificationType);
    bool mayMatter(const _MIB_IPINTERFACE_ROW* row, int notificationType);

    std::function<void()> m_changed;
    std::unique_ptr<Interfaces> m_interfaces;
    HANDLE m_registration = nullptr;
};

// Whether an interface whose state was `before` and is now `after` may reach the player otherwise: false
// only when nothing but the route metric and the neighbour discovery's timers changed. Compared byte for
// byte, so that any other difference, of a field or of the rows' padding, counts.
bool interfaceChangeMatters(const _MIB_IPINTERFACE_ROW& before, const _MIB_IPINTERFACE_ROW& after);

} // namespace zkm
