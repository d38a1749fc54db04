#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostnet/AdapterInfo.h"

namespace sevrin {

// Where the session page is, for the FRP endpoint listening on address and
// port: the address this PC opens, and the one to type on a phone when the
// endpoint listens on the LAN.
class PageAddress {
public:
    // "http://127.0.0.1:PORT/" for loopback and every address; else the
    // address it listens on.
    static std::string ThisPc(const std::string& listenAddress, std::uint16_t port);
    // "http://LAN-IPV4:PORT/" when it listens beyond loopback and an adapter
    // has an address a phone could reach; empty otherwise. The PC's own
    // address when it listens on one.
    static std::string ForPhone(const std::string& listenAddress, std::uint16_t port,
                                const std::vector<AdapterInfo>& adapters);
    // The adapter address a phone on the LAN reaches this PC at: an adapter
    // that is up, not loopback, a tunnel or a bridge's member, its first
    // usable address that is not link-local nor one this program added for
    // the device; a physical adapter before a virtual one. Empty: none.
    static std::string LanAddress(const std::vector<AdapterInfo>& adapters);
    // The headless bridge's one line: where the page is, and on a phone.
    static std::string Line(const std::string& listenAddress, std::uint16_t port,
                            const std::vector<AdapterInfo>& adapters);
    // The system's adapter list; empty when it cannot be read.
    static std::vector<AdapterInfo> SystemAdapters();
};

}  // namespace sevrin
