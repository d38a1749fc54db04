#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostnet/AdapterAddress.h"

namespace sevrin {

// One network adapter as the system reports it.
struct AdapterInfo {
    uint32_t ifIndex = 0;
    std::wstring description;   // empty when the system gives none
    std::wstring friendlyName;  // the connection name; empty when none
    bool enabled = false;       // operational status is up
    bool connected = false;     // the same test as enabled
    bool wired = false;         // Ethernet, not wireless, not a hypervisor host-only adapter
    bool dhcpEnabled = false;
    std::vector<AdapterAddress> addresses;  // IPv4 unicast only, in the reported order
};

}  // namespace sevrin
