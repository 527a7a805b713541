// Network changes from the IP helper library. The library is not one of the system's known DLLs: it is
// loaded at run time from the system folder only, as WinHTTP is, so a planted iphlpapi.dll beside the
// program is never used and the executable keeps importing known DLLs only.
#include <windows.h>

#include "platform/win32/library.hpp"
#include "window/network_change_win.hpp"

namespace zkm
{
namespace
{

// The two functions used, declared from their documented shapes: the interface row and the kind of change
// are passed through untouched, so they stay opaque here. Family 0 (AF_UNSPEC) watches IPv4 and IPv6.
using ChangeCallback = void WINAPI(void* context, void* row, int notificationType);
using NotifyIpInterfaceChangeFunction = DWORD WINAPI(USHORT family, ChangeCallback* callback, void* context,
                                                     BOOLEAN initialNotification, HANDLE* registration);
using CancelMibChangeNotify2Function = DWORD WINAPI(HANDLE registration);
constexpr USHORT kAnyFamily = 0;

struct IpHelperApi
{
    NotifyIpInterfaceChangeFunction* notifyIpInterfaceChange = nullptr;
    CancelMibChangeNotify2Function* cancelMibChangeNotify2 = nullptr;
};

const IpHelperApi* ipHelper()
{
    static const IpHelperApi* const api = []() -> const IpHelperApi* {
        win32::UniqueModule module = win32::loadSystemLibrary(L"iphlpapi.dll");
        if (!module)
            return nullptr;
        IpHelperApi table{
            win32::procAddress<NotifyIpInterfaceChangeFunction>(module.get(), "NotifyIpInterfaceChange"),
            win32::procAddress<CancelMibChangeNotify2Function>(module.get(), "CancelMibChangeNotify2"),
        };
        if (table.notifyIpInterfaceChange == nullptr || table.cancelMibChangeNotify2 == nullptr)
            return nullptr;
        // Kept for the life of the process: a registration's callback may run until it is cancelled.
        (void)module.release();
        return new IpHelperApi(table);
    }();
    return api;
}

} // namespace

NetworkChangeWatch::NetworkChangeWatch(std::function<void()> changed) : m_changed(std::move(changed))
{
    const IpHelperApi* api = ipHelper();
    if (api == nullptr)
        return;
    HANDLE registration = nullptr;
    if (api->notifyIpInterfaceChange(kAnyFamily, &NetworkChangeWatch::onChange, this, FALSE, &registration) ==
        NO_ERROR)
        m_registration = registration;
}

NetworkChangeWatch::~NetworkChangeWatch()
{
    // The cancellation waits for a callback under way, so nothing reaches this object once it is gone.
    if (m_registration != nullptr)
        ipHelper()->cancelMibChangeNotify2(m_registration);
}

void WINAPI NetworkChangeWatch::onChange(void* context, void*, int)
{
    auto* self = static_cast<NetworkChangeWatch*>(context);
    // Nothing may leave the system's thread.
    try
    {
        self->m_changed();
    }
    catch (...)
    {
    }
}

} // namespace zkm
