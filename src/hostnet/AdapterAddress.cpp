/*
 * Converts IPv4 values between byte orders byte by byte, so the result does not depend on the
 * machine's endianness, and derives masks, prefix lengths and the adapter address record from
 * them.
 */
#include "hostnet/AdapterAddress.h"

#include <cstring>

#include "platform/SocketApi.h"

namespace sevrin {

uint32_t ToNetworkOrder(uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    uint32_t result = 0;
    std::memcpy(&result, bytes, sizeof result);
    return result;
}

uint32_t ToHostOrder(uint32_t value) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

uint32_t PrefixMask(unsigned prefixLength) {
    // Length 0 is answered here because shifting a 32-bit value by 32 is undefined; 24 shifts by 8
    // and gives 0xFFFFFF00 before the reordering.
    if (prefixLength == 0) return 0;
    if (prefixLength >= 32) return 0xFFFFFFFFu;
    return ToNetworkOrder(~uint32_t{0} << (32 - prefixLength));
}

int MaskPrefixLength(uint32_t maskNetworkOrder) {
    const uint32_t host = ToHostOrder(maskNetworkOrder);
    int length = 0;
    while (length < 32 && (host & (0x80000000u >> length)) != 0) ++length;
    return PrefixMask(static_cast<unsigned>(length)) == maskNetworkOrder ? length : -1;
}

AdapterAddress MakeAdapterAddress(uint32_t addressNetworkOrder, unsigned prefixLength) {
    AdapterAddress address;
    const uint32_t mask = PrefixMask(prefixLength);
    address.ip = platform::FormatIPv4(ToHostOrder(addressNetworkOrder));
    address.mask = platform::FormatIPv4(ToHostOrder(mask));
    address.network = addressNetworkOrder & mask;
    return address;
}

}  // namespace sevrin
