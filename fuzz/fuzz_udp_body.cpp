// A received datagram as the discovery socket sees it: the body is cut out,
// then read the way a discovery reply is.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QuietLog.h"
#include "device_link/DeviceProtocol.h"
#include "device_link/UdpSocket.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sevrin::fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string body;
    if (!sevrin::UdpSocket::ExtractBody(reinterpret_cast<const char*>(data), size, body)) return 0;
    if (body.size() + 4 > size || body.find('\0') != std::string::npos) __builtin_trap();
    const sevrin::DeviceProtocol protocol;
    if (protocol.GetMessageType(body) == "RetDevLiveEth") (void)protocol.ParseDeviceInfo(body);
    return 0;
}
