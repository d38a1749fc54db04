#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hostnet/IAddressSystem.h"

namespace sevrin {

// The address calls of IP Helper. The context number of an added address is
// the system's NTE context. CreateSystemAdapterLayer puts a
// RecordedAddressLayer over it.
class WindowsAddressSystem : public IAddressSystem {
public:
    WindowsAddressSystem() = default;
    ~WindowsAddressSystem() override;
    WindowsAddressSystem(const WindowsAddressSystem&) = delete;
    WindowsAddressSystem& operator=(const WindowsAddressSystem&) = delete;

    // GetAdaptersAddresses, with GetIfEntry2 for the physical flag.
    int ListAdapters(std::vector<SystemAdapter>& adapters) override;
    // AddIPAddress; a mask with a hole or an address that cannot be a host's
    // own is refused before it reaches the driver.
    int AddAddress(uint32_t ifIndex, uint32_t address, uint32_t mask, uint32_t& context) override;
    // DeleteIPAddress.
    int DeleteAddress(uint32_t context) override;
    // GetUnicastIpAddressEntry.
    DadState AddressDadState(uint32_t ifIndex, uint32_t address) override;
    int NotFoundError() const override;
    // NotifyIpInterfaceChange and NotifyUnicastIpAddressChange.
    bool Watch(std::function<void()> onChange) override;
    void StopWatching() override;
    // From the system's notification threads.
    void TellChange();

    // Wired: an Ethernet interface type whose description and connection name
    // do not name a desktop hypervisor's host-only adapter (those are Ethernet
    // to Windows as well, yet reach no device).
    static bool IsWired(unsigned long ifType, const std::wstring& description,
                        const std::wstring& friendlyName);

private:
    std::mutex m_watchMutex;  // m_onChange
    std::function<void()> m_onChange;
    void* m_interfaceNotification = nullptr;
    void* m_addressNotification = nullptr;
};

}  // namespace sevrin
