// Network changes from the IP helper library. The library is not one of the system's known DLLs: it is
// loaded at run time from the system folder only, as WinHTTP is, so a planted iphlpapi.dll beside the
// program is never used and the executable keeps importing known DLLs only.
#include <windows.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <winsock2.h>
#include <ws2ipdef.h>
// After the sockets' headers, whose types it uses.
#include <iphlpapi.h>

#include "platform/win32/library.hpp"
#include "window/network_change_win.hpp"

namespace zkm
{
namespace
{

// The functions used, declared from their documented shapes. Family 0 (AF_UNSPEC) watches IPv4 and IPv6.
using ChangeCallback = void WINAPI(void* context, void* row, int notificationType);
using NotifyIpInterfaceChangeFunction = DWORD WINAPI(USHORT family, ChangeCallback* callback, void* context,
                                                     BOOLEAN initialNotification, HANDLE* registration);
using CancelMibChangeNotify2Function = DWORD WINAPI(HANDLE registration);
using GetIpInterfaceEntryFunction = DWORD WINAPI(MIB_IPINTERFACE_ROW* row);
constexpr USHORT kAnyFamily = 0;

struct IpHelperApi
{
    NotifyIpInterfaceChangeFunction* notifyIpInterfaceChange = nullptr;
    CancelMibChangeNotify2Function* cancelMibChangeNotify2 = nullptr;
    // Optional: without it every change is reported.
    GetIpInterfaceEntryFunction* getIpInterfaceEntry = nullptr;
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
            win32::procAddress<GetIpInterfaceEntryFunction>(module.get(), "GetIpInterfaceEntry"),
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

// The last state seen of each interface, by address family and LUID. Rows are copied as bytes, padding
// included, for interfaceChangeMatters to compare.
struct NetworkChangeWatch::Interfaces
{
    std::mutex mutex;
    std::map<std::pair<ADDRESS_FAMILY, ULONG64>, MIB_IPINTERFACE_ROW> rows;
};

NetworkChangeWatch::NetworkChangeWatch(std::function<void()> changed)
    : m_changed(std::move(changed)), m_interfaces(std::make_unique<Interfaces>())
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

void WINAPI NetworkChangeWatch::onChange(void* context, void* row, int notificationType)
{
    auto* self = static_cast<NetworkChangeWatch*>(context);
    // Nothing may leave the system's thread.
    try
    {
        if (self->mayMatter(static_cast<const MIB_IPINTERFACE_ROW*>(row), notificationType))
            self->m_changed();
    }
    catch (...)
    {
    }
}

// An interface coming or going is always reported; a change of its parameters only when it may matter.
// With the automatic metric, for one, Windows sets an interface's metric from its link speed, which a
// Wi-Fi connection changes again and again. The row passed holds only what names the interface: its
// whole state is asked for, and compared with the last seen. Whatever cannot be told (no earlier state,
// the state unreadable) is reported.
bool NetworkChangeWatch::mayMatter(const MIB_IPINTERFACE_ROW* row, int notificationType)
{
    const IpHelperApi* api = ipHelper();
    if (row == nullptr || api->getIpInterfaceEntry == nullptr)
        return true;
    auto key = std::make_pair(row->Family, row->InterfaceLuid.Value);
    std::lock_guard lock(m_interfaces->mutex);
    auto& rows = m_interfaces->rows;
    if (notificationType == MibDeleteInstance)
    {
        rows.erase(key);
        return true;
    }
    MIB_IPINTERFACE_ROW now;
    std::memset(&now, 0, sizeof now);
    now.Family = row->Family;
    now.InterfaceLuid = row->InterfaceLuid;
    now.InterfaceIndex = row->InterfaceIndex;
    if (api->getIpInterfaceEntry(&now) != NO_ERROR)
    {
        rows.erase(key);
        return true;
    }
    auto known = rows.find(key);
    bool matters = notificationType != MibParameterNotification || known == rows.end() ||
                   interfaceChangeMatters(known->second, now);
    std::memcpy(&rows[key], &now, sizeof now);
    return matters;
}

bool interfaceChangeMatters(const MIB_IPINTERFACE_ROW& before, const MIB_IPINTERFACE_ROW& after)
{
    // The route metric orders the routes to the same place; the neighbour discovery's timers (which a
    // router advertisement may set) say how often neighbours are checked. Neither decides whether the
    // player can be reached.
    MIB_IPINTERFACE_ROW alike;
    std::memcpy(&alike, &after, sizeof alike);
    alike.Metric = before.Metric;
    alike.BaseReachableTime = before.BaseReachableTime;
    alike.ReachableTime = before.ReachableTime;
    alike.RetransmitTime = before.RetransmitTime;
    return std::memcmp(&alike, &before, sizeof alike) != 0;
}

} // namespace zkm
