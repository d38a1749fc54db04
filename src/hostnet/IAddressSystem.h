#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hostnet/AdapterInfo.h"

namespace sevrin {

// Where duplicate detection stands for one address. Unknown: the system
// gives no state (Wine) or could not be asked.
enum class DadState { Unknown, Tentative, Duplicate, Deprecated, Preferred };

// One IPv4 unicast address as the system lists it (network byte order).
struct SystemAddress {
    uint32_t address = 0;
    unsigned prefixLength = 0;
    DadState dad = DadState::Unknown;
};

// One adapter as the system lists it: adapter holds its facts, with no
// addresses; those are in addresses, in the reported order.
struct SystemAdapter {
    AdapterInfo adapter;
    std::vector<SystemAddress> addresses;
};

// The address calls of a system whose added addresses carry no mark of
// their adder (Windows' IP Helper), narrow enough that the logic above them
// runs over a fake. Error results are system error numbers, 0 meaning
// success.
class IAddressSystem {
public:
    virtual ~IAddressSystem() = default;

    // Replaces the list with the adapters that have IPv4, in the order the
    // system reports them; none at all is no failure.
    virtual int ListAdapters(std::vector<SystemAdapter>& adapters) = 0;
    // Adds the address (address and mask in network byte order) and sets
    // context to the system's number for deleting it.
    virtual int AddAddress(uint32_t ifIndex, uint32_t address, uint32_t mask,
                           uint32_t& context) = 0;
    virtual int DeleteAddress(uint32_t context) = 0;
    virtual DadState AddressDadState(uint32_t ifIndex, uint32_t address) = 0;
    // The system's number for an address it does not know.
    virtual int NotFoundError() const = 0;

    // As IAdapterLayer's.
    virtual bool Watch(std::function<void()> onChange) = 0;
    virtual void StopWatching() = 0;
};

}  // namespace sevrin
