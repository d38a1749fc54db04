#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hostnet/AdapterInfo.h"

namespace sevrin {

// Which adapter gets the device-network address, decided from the facts the
// adapter layer reports, the same way on every system.
struct AdapterChoice {
    enum class Outcome {
        Chosen,          // adapter has a link: add the address there
        WaitingForLink,  // the best adapter has no link yet (cable, device off)
        None,            // no adapter that could lead to the device
    };
    Outcome outcome = Outcome::None;
    std::size_t index = 0;      // into the list, unless None
    bool namedUnknown = false;  // a name was given and no adapter has it

    // Whether the adapter could lead to the device at all: 2 for a physical
    // wired adapter, 1 for another Ethernet-type one, 0 for wireless,
    // loopback, bridges and their ports, bonds' members, tunnels, dummies
    // and the virtual switches of hypervisors and containers.
    static int Rank(const AdapterInfo& adapter);
    // Names of virtual switches and host-only adapters, in either the
    // connection name or the description: vEthernet, VMware, VirtualBox,
    // docker*, virbr*, br-*, vmnet*, vboxnet*.
    static bool IsVirtualSwitchName(const std::wstring& name);
};

// In this order: the adapter named (UTF-8; its connection name or system
// name, letters in either case), whatever its kind; the first physical wired
// adapter with a link; the first other adapter of rank 1 with a link. When
// none has a link, the best of them to wait for.
AdapterChoice ChooseAdapter(const std::vector<AdapterInfo>& adapters, const std::string& named);

}  // namespace sevrin
