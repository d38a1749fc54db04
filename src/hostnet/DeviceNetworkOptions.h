#pragma once

#include <string>

namespace sevrin {

// The fixed values of the device-network keeper.
struct DeviceNetworkOptions {
    std::string ip = "192.9.200.2";  // the PC's address in the device subnet
    std::string mask = "255.255.255.0";
    std::string adapter;     // the adapter the address file names; empty: the usual choice
    bool mayChange = false;  // the process has the right to change addresses
    // Looks again this often when the system tells of no change.
    int pollMs = 5000;
    // A refused or conflicting address is not tried again on the same
    // adapter before this much time (each try of a conflicting address
    // probes the network).
    int retryAfterFailureMs = 60000;
};

}  // namespace sevrin
