// Which changes of an IP interface's state the network watch reports: all but the route metric and the
// neighbour discovery's timers.
#include <windows.h>

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <winsock2.h>
#include <ws2ipdef.h>
// After the sockets' headers, whose types it uses.
#include <iphlpapi.h>

#include "window/network_change_win.hpp"

namespace zkm
{
namespace
{

// Filled in place: the comparison is by bytes, and a copy need not keep the padding.
void wiFi(MIB_IPINTERFACE_ROW& row)
{
    // Zeroes the padding as well as the fields not set below, so two rows filled here are equal
    // byte for byte. Those fields start at 0 or FALSE, which is why setting ForwardingEnabled to
    // TRUE or InterfaceIdentifier to 7 counts as a change.
    std::memset(&row, 0, sizeof row);
    row.Family = AF_INET6;
    row.InterfaceLuid.Value = 0x0047'0000'0100'0000;
    row.InterfaceIndex = 12;
    row.UseAutomaticMetric = TRUE;
    row.Metric = 45;
    row.NlMtu = 1500;
    row.Connected = TRUE;
    row.BaseReachableTime = 30000;
    row.ReachableTime = 27500;
    row.RetransmitTime = 1000;
    row.SitePrefixLength = 64;
    row.ZoneIndices[ScopeLevelLink] = 12;
}

TEST(NetworkChange, OnlyChangesThatMayMatterAreReported)
{
    // Each row changes a fresh interface in one way and says whether that must be reported.
    struct Row
    {
        std::string change;
        std::function<void(MIB_IPINTERFACE_ROW&)> apply;
        bool matters;
    } rows[] = {
        {"nothing", [](auto&) {}, false},
        {"the metric (a new link speed)", [](auto& row) { row.Metric = 35; }, false},
        {"the reachable time", [](auto& row) { row.ReachableTime = 31200; }, false},
        {"a router advertisement's timers",
         [](auto& row) {
             // All three timers move at once, so ignoring just one of them would not pass.
             row.BaseReachableTime = 20000;
             row.ReachableTime = 18000;
             row.RetransmitTime = 2000;
         },
         false},
        {"connected", [](auto& row) { row.Connected = FALSE; }, true},
        {"the metric and connected",
         [](auto& row) {
             // The metric, ignored alone, must not hide the lost connection that comes with it.
             row.Metric = 25;
             row.Connected = FALSE;
         },
         true},
        {"the MTU (a VPN)", [](auto& row) { row.NlMtu = 1400; }, true},
        {"the automatic metric", [](auto& row) { row.UseAutomaticMetric = FALSE; }, true},
        {"forwarding", [](auto& row) { row.ForwardingEnabled = TRUE; }, true},
        {"default routes", [](auto& row) { row.DisableDefaultRoutes = TRUE; }, true},
        {"a zone", [](auto& row) { row.ZoneIndices[ScopeLevelSite] = 3; }, true},
        {"the site prefix", [](auto& row) { row.SitePrefixLength = 48; }, true},
        {"the interface identifier", [](auto& row) { row.InterfaceIdentifier = 7; }, true},
        {"an offload", [](auto& row) { row.TransmitOffload.NlChecksumSupported = TRUE; }, true},
    };
    // Stays untouched as the common starting point for every row.
    MIB_IPINTERFACE_ROW before;
    wiFi(before);
    for (const Row& row : rows)
    {
        // Built anew for each row, so changes don't add up: a Connected = FALSE left over from an
        // earlier row would make every later one look reported, even if its own field were
        // ignored.
        MIB_IPINTERFACE_ROW after;
        wiFi(after);
        row.apply(after);
        // Not fatal, so the remaining rows still run; the label tells which change failed.
        EXPECT_EQ(interfaceChangeMatters(before, after), row.matters) << row.change;
    }
}

} // namespace
} // namespace zkm
