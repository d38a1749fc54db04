#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hostnet/AdapterInfo.h"

namespace sevrin {

// The system's adapter services, narrow enough that the address logic can be
// run on fabricated adapter lists. Error results are system error numbers
// (errno values on Linux), 0 meaning success.
class IAdapterLayer {
public:
    // Add's result when the address went on the adapter but another device
    // on the network already uses it: it has been taken off again.
    static constexpr int kAddressConflict = -2;

    virtual ~IAdapterLayer() = default;

    // Replaces the list with the adapters in the order the system reports them;
    // addresses that carry the mark of Add have markedOurs set.
    virtual int List(std::vector<AdapterInfo>& adapters) = 0;
    // Adds a temporary IPv4 address (address and mask in network byte order)
    // to the adapter, marked as this program's, and sets context to a number
    // that identifies it.
    virtual int Add(uint32_t ifIndex, uint32_t address, uint32_t mask, uint32_t& context) = 0;
    // Removes the address added under the context number.
    virtual int Remove(uint32_t context) = 0;
    // Removes an address as List reported it (network byte order), whoever
    // added it: the caller decides, by its mark, that it is ours.
    virtual int RemoveAddress(uint32_t ifIndex, uint32_t address, uint32_t mask) = 0;
    // Drops what the layer keeps about an added address that went away
    // without Remove (a reset adapter, a user, a resume from sleep).
    virtual void Forget(uint32_t context) = 0;

    // Calls onChange, from a thread of the layer's, whenever an adapter's
    // link or addresses change, until StopWatching returns. False when the
    // system gives no such notifications (callers then poll).
    // StopWatching may be called without a Watch that succeeded, and more
    // than once; it also ends a wait inside Add.
    virtual bool Watch(std::function<void()> onChange) = 0;
    virtual void StopWatching() = 0;
};

// The layer of the platform the bridge is built for.
std::unique_ptr<IAdapterLayer> CreateSystemAdapterLayer();

}  // namespace sevrin
