#pragma once

#include <string>

namespace sevrin {

// What the emulated launch monitor says about itself in "RetDevLiveEth"
// (besides its address and port). The device sends every value as text.
struct DeviceIdentity {
    std::string deviceType = "Dravix";
    std::string deviceName = "Dravix Emulator";
    std::string sn = "EMU00000001";
    std::string deviceVersion = "1.0.0";
    std::string softVersion = "1.0.0";
    std::string serverType = "WebSocket";
    std::string systemStatus = "0";
    std::string deviceBattery = "100";
    std::string protocolVersion = "1";
};

}  // namespace sevrin
