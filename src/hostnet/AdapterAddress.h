#pragma once

#include <cstdint>
#include <string>

namespace sevrin {

// One IPv4 unicast address of an adapter.
struct AdapterAddress {
    std::string ip;        // dotted text
    std::string mask;      // the on-link prefix as a dotted mask
    uint32_t network = 0;  // ip AND mask, network byte order
    // Carries the mark that this program gives the addresses it adds: seen at
    // start, it is one that a run which ended without its shutdown left.
    bool markedOurs = false;
    // Usable as a source: not tentative, not a failed duplicate detection
    // (Windows: its DAD state is "preferred").
    bool usable = true;
};

// Builds the record from an address in network byte order and its prefix
// length (0 to 32; larger values count as 32).
AdapterAddress MakeAdapterAddress(uint32_t addressNetworkOrder, unsigned prefixLength);

// Between a value in host byte order and the same value in network byte
// order (the order of the bytes in memory).
uint32_t ToNetworkOrder(uint32_t hostValue);
uint32_t ToHostOrder(uint32_t networkValue);

// The mask of a prefix length, in network byte order.
uint32_t PrefixMask(unsigned prefixLength);

// The prefix length of a contiguous mask in network byte order; -1 when the
// mask has a hole.
int MaskPrefixLength(uint32_t maskNetworkOrder);

}  // namespace sevrin
