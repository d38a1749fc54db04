#pragma once

#include <cstdint>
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
class WindowsAdapterLayer : public IAdapterLayer {
public:
    explicit WindowsAdapterLayer(std::string stateFilePath = AddressStateFile::DefaultPath());

    int List(std::vector<AdapterInfo>& adapters) override;
    int Add(uint32_t ifIndex, uint32_t address, uint32_t mask, uint32_t& context) override;
    int Remove(uint32_t context) override;
    int RemoveAddress(uint32_t ifIndex, uint32_t address, uint32_t mask) override;

    // Wired: an Ethernet interface type whose description and connection name
    // do not name a desktop hypervisor's host-only adapter (those are Ethernet
    // to Windows as well, yet reach no device).
    static bool IsWired(unsigned long ifType, const std::wstring& description,
                        const std::wstring& friendlyName);

private:
    AddressStateFile m_stateFile;
};

}  // namespace sevrin
