#pragma once

#include <string>

namespace sevrin {

// Whether the PC has an address in the device subnet, and if not, why not:
// the bridge says so instead of failing silently.
struct DeviceNetworkStatus {
    enum class State {
        Unknown,         // not looked yet
        Present,         // an address of someone else's is in the subnet
        Added,           // ours, added by the bridge
        WaitingForLink,  // the adapter to use has no link yet
        NoAdapter,       // no adapter could lead to the device
        NeedsRight,      // nothing in the subnet, and no right to add an address
        AddFailed,       // the system refused the address
        Conflict,        // another device on the network uses the address
    };
    State state = State::Unknown;
    std::string address;  // Present: the address found; otherwise the one to add
    std::string subnet;   // "192.9.200.0/24"
    std::string adapter;  // the adapter concerned (UTF-8); empty when none
    std::string detail;   // AddFailed: the system's text

    bool operator==(const DeviceNetworkStatus& other) const {
        return state == other.state && address == other.address && subnet == other.subnet &&
               adapter == other.adapter && detail == other.detail;
    }
    bool operator!=(const DeviceNetworkStatus& other) const { return !(*this == other); }

    // One line for the golfer: what is, and what to do about it.
    std::string Describe() const;
};

}  // namespace sevrin
