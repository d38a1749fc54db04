// The device codec fed arbitrary message bodies: every decoder must return
// without throwing, crashing or reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QuietLog.h"
#include "device_link/DeviceProtocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sevrin::fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const sevrin::DeviceProtocol protocol;
    (void)protocol.GetMessageType(body);
    (void)protocol.ParseDeviceInfo(body);
    (void)protocol.ParseLcdState(body);
    (void)protocol.ParseBallData(body);
    (void)protocol.ParseClubData(body);
    // Read once, as the bridge reads every message.
    const sevrin::DeviceProtocol::Message message = protocol.Read(body);
    (void)protocol.ParseLcdState(message);
    (void)protocol.ParseBallData(message);
    (void)protocol.ParseClubData(message);
    return 0;
}
