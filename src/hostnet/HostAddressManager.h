#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostnet/AdapterInfo.h"
#include "hostnet/IAdapterLayer.h"

namespace sevrin {

// Finds a suitable wired adapter and gives it a temporary address on the
// device subnet, or notices that the PC already has one there. Runs on the
// thread that starts and stops the bridge.
class HostAddressManager {
public:
    // On the system's own adapters.
    HostAddressManager();
    // On the given adapter layer (tests hand in fabricated adapters).
    explicit HostAddressManager(std::unique_ptr<IAdapterLayer> layer);

    HostAddressManager(const HostAddressManager&) = delete;
    HostAddressManager& operator=(const HostAddressManager&) = delete;

    std::string m_ip;    // the address to add, dotted
    std::string m_mask;  // its mask, dotted
    // The adapter the address file names (UTF-8); empty: the usual choice.
    std::string m_adapterName;

    // The adapters in the system's order; empty, with one error line, when
    // they cannot be listed.
    std::vector<AdapterInfo> ListAdapters();

    // Removes from the system, and from the list, every address marked as
    // ours: what a run that was killed or crashed left behind, which would
    // otherwise pass for the user's own address on the subnet. One line per
    // address; a refused removal is reported and the address stays listed.
    // Does not fill an empty list. Only for the start, before anything is added.
    void RemoveLeftoverAddresses(std::vector<AdapterInfo>& adapters);

    // The operations below that take a list fill an empty one with
    // ListAdapters() first, and leave what they filled in it.
    void PrintAdapters(std::vector<AdapterInfo>& adapters);
    // Does an adapter that is up, whatever its kind, already have a usable
    // address on the subnet of m_ip/m_mask? Writes the matching address when so.
    bool HasAddressInSubnet(std::vector<AdapterInfo>& adapters);
    // The same without a word and without filling the list: the adapter and
    // address found, or nullptrs.
    struct SubnetMatch {
        const AdapterInfo* adapter = nullptr;
        const AdapterAddress* address = nullptr;
    };
    SubnetMatch FindAddressInSubnet(const std::vector<AdapterInfo>& adapters) const;
    // The adapter ChooseAdapter picks (m_adapterName first) when it has a
    // link: its index (0 when none) and its name (empty when none).
    uint32_t FindAdapterIndex(std::vector<AdapterInfo>& adapters);
    std::wstring FindAdapterName(std::vector<AdapterInfo>& adapters);

    // Adds the address; returns its context number. Throws std::runtime_error
    // when the system refuses.
    uint32_t AddHostAddress(uint32_t ifIndex, const std::string& ip, const std::string& mask);
    // The same without the exception: 0 or the system's error number (or
    // IAdapterLayer::kAddressConflict); the success line only on success.
    int TryAddHostAddress(uint32_t ifIndex, const std::string& ip, const std::string& mask,
                          uint32_t& context);
    // Removes the address added under the context number. Throws
    // std::runtime_error when the system refuses.
    void RemoveHostAddress(uint32_t context);

    // Dotted text read as by scanf("%d.%d.%d.%d"), no range check, in network
    // byte order; 0 when fewer than four numbers are read.
    static uint32_t ParseIPv4(const std::string& text);

    // The adapter services themselves, for what follows the network.
    IAdapterLayer& Layer() { return *m_layer; }

private:
    void FillWhenEmpty(std::vector<AdapterInfo>& adapters);
    const AdapterInfo* FindAdapter(std::vector<AdapterInfo>& adapters);

    std::unique_ptr<IAdapterLayer> m_layer;
};

}  // namespace sevrin
