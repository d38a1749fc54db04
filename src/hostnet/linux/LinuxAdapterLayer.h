#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostnet/IAdapterLayer.h"

struct nl_msg;
struct nl_sock;

namespace sevrin {
namespace platform {
class WakeEvent;
}

struct LinuxAdapterLayerOptions {
    // Where the links' sysfs directories are (read for the wireless test).
    std::string sysClassNet = "/sys/class/net";
    // The links' IPv4 settings (read and written for promote_secondaries).
    std::string ipv4Conf = "/proc/sys/net/ipv4/conf";
};

// The adapter layer on Linux, over rtnetlink (libnl-route-3). Adapters are
// the links of the current network namespace; "wired" means an Ethernet link
// that sysfs does not mark as wireless and whose name is not that of a desktop
// hypervisor's host-only adapter. The context number of an added address
// lives only in this object: it names the link, address and prefix to delete.
// The mark of an added address is its label, TemporaryLabel(link name); the
// kernel keeps it until the address is deleted, so a later run recognises
// what a killed one left.
class LinuxAdapterLayer : public IAdapterLayer {
public:
    using Options = LinuxAdapterLayerOptions;

    explicit LinuxAdapterLayer(Options options = Options());
    ~LinuxAdapterLayer() override;
    LinuxAdapterLayer(const LinuxAdapterLayer&) = delete;
    LinuxAdapterLayer& operator=(const LinuxAdapterLayer&) = delete;

    int List(std::vector<AdapterInfo>& adapters) override;
    int Add(uint32_t ifIndex, uint32_t address, uint32_t mask, uint32_t& context) override;
    int Remove(uint32_t context) override;
    int RemoveAddress(uint32_t ifIndex, uint32_t address, uint32_t mask) override;
    void Forget(uint32_t context) override;
    // Link and IPv4 address notifications of rtnetlink, read by a thread of
    // this layer's.
    bool Watch(std::function<void()> onChange) override;
    void StopWatching() override;

    // The link name followed by ":sv", the form of an alias label. The kernel
    // takes labels of at most 15 characters: a longer name is cut so that
    // the suffix stays whole (as the kernel itself cuts alias labels when it
    // renames a link), since a label that is just the name would mark nothing.
    static std::string TemporaryLabel(const std::string& linkName);

private:
    struct AddedAddress {
        uint32_t ifIndex = 0;
        uint32_t address = 0;  // network byte order
        unsigned prefixLength = 0;
    };

    bool IsWireless(const std::string& name) const;
    bool SysfsHas(const std::string& name, const char* entry) const;
    int Delete(const AddedAddress& address) const;
    void WatchLoop();
    static int OnMessage(nl_msg* message, void* self);

    Options m_options;
    std::map<uint32_t, AddedAddress> m_added;
    uint32_t m_nextContext = 1;

    nl_sock* m_watchSocket = nullptr;
    std::unique_ptr<platform::WakeEvent> m_watchStop;
    std::function<void()> m_onChange;
    bool m_changed = false;  // the watch thread's only
    std::thread m_watchThread;
};

}  // namespace sevrin
