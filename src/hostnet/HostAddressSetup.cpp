/*
 * Runs the one-time sequence at start: clear leftovers, print the table, then add an address if
 * the subnet has none.
 */
#include "hostnet/HostAddressSetup.h"

#include <vector>

#include "base/Log.h"

namespace sevrin {
namespace {

const char* const kHostMask = "255.255.255.0";

}  // namespace

void SetupHostAddress(HostAddressManager& manager, const std::string& ip, int32_t& nteContext) {
    manager.m_ip = ip;
    manager.m_mask = kHostMask;
    std::vector<AdapterInfo> adapters = manager.ListAdapters();
    // Must come before the subnet check, or a leftover would count as an existing address and end
    // the setup early.
    manager.RemoveLeftoverAddresses(adapters);
    manager.PrintAdapters(adapters);
    if (manager.HasAddressInSubnet(adapters)) return;
    const uint32_t index = manager.FindAdapterIndex(adapters);
    const std::wstring name = manager.FindAdapterName(adapters);
    if (index == 0 || name.empty()) {
        Log::Err("没有找到合适的网络适配器");
        return;
    }
    nteContext = static_cast<int32_t>(manager.AddHostAddress(index, manager.m_ip, manager.m_mask));
}

}  // namespace sevrin
