#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostnet/AdapterAddress.h"

namespace sevrin {

// What an adapter is, as far as the choice of the device-network adapter
// cares.
enum class AdapterKind {
    Ethernet,  // Ethernet-type: a network card, a veth, a hypervisor's adapter
    Wireless,
    Loopback,
    Bridge,
    Bond,
    Tunnel,  // tun/tap, WireGuard, VXLAN and other tunnels
    Dummy,
    Other,
};

// One network adapter as the system reports it. The layers only report
// facts; which adapter gets the device-network address is decided once, in
// ChooseAdapter.
struct AdapterInfo {
    uint32_t ifIndex = 0;
    std::wstring description;   // empty when the system gives none
    std::wstring friendlyName;  // the connection name; empty when none
    bool enabled = false;       // operational status is up
    bool connected = false;     // the same test as enabled
    bool wired = false;         // Ethernet, not wireless, not a hypervisor host-only adapter
    bool dhcpEnabled = false;
    std::vector<AdapterAddress> addresses;  // IPv4 unicast only, in the reported order

    AdapterKind kind = AdapterKind::Other;
    // Backed by hardware with a connector (Linux: a device under sysfs;
    // Windows: a hardware interface whose connector is present).
    bool physical = false;
    // A member of a bridge or a bond: its own addresses reach nobody.
    bool bridgePort = false;
    // The system's own name where it differs from friendlyName (Windows:
    // the adapter name, a GUID); "adapter" in the address file may give either.
    std::wstring systemName;
};

}  // namespace sevrin
