#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hostnet/AddressStateFile.h"
#include "hostnet/IAdapterLayer.h"

namespace sevrin {

// The adapter layer on Windows, over IP Helper. Error results are Win32
// error numbers. The context number of an added address is the system's NTE
// context, so it stays valid for DeleteIPAddress whoever holds it. Addresses
// added through AddIPAddress carry no mark of their own, so the one added
// last is named in a state file until it is removed; List marks the address
// that file names.
struct WindowsAdapterLayerOptions {
    // How long an added address may stay tentative (duplicate detection),
    // and how often it is looked at meanwhile.
    int dadWaitMs = 3000;
    int dadPollMs = 100;
};

class WindowsAdapterLayer : public IAdapterLayer {
public:
    using Options = WindowsAdapterLayerOptions;

    explicit WindowsAdapterLayer(std::string stateFilePath = AddressStateFile::DefaultPath(),
                                 Options options = Options());
    ~WindowsAdapterLayer() override;
    WindowsAdapterLayer(const WindowsAdapterLayer&) = delete;
    WindowsAdapterLayer& operator=(const WindowsAdapterLayer&) = delete;

    int List(std::vector<AdapterInfo>& adapters) override;
    int Add(uint32_t ifIndex, uint32_t address, uint32_t mask, uint32_t& context) override;
    int Remove(uint32_t context) override;
    int RemoveAddress(uint32_t ifIndex, uint32_t address, uint32_t mask) override;
    void Forget(uint32_t context) override;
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
    // The address's duplicate-detection state once it is no longer
    // tentative, or when the wait ends.
    int WaitForDad(uint32_t ifIndex, uint32_t address);

    AddressStateFile m_stateFile;
    const Options m_options;
    std::atomic<bool> m_interrupted{false};
    std::mutex m_watchMutex;  // m_onChange
    std::function<void()> m_onChange;
    void* m_interfaceNotification = nullptr;
    void* m_addressNotification = nullptr;
};

}  // namespace sevrin
