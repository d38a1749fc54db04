#pragma once

#include <cstdint>
#include <string>

namespace sevrin {

// The device's discovery reply. Only ip and port are used by the bridge.
struct DeviceInfo {
    std::string deviceType;
    std::string deviceName;
    std::string sn;
    std::string deviceVersion;
    std::string softVersion;
    std::string ip;
    int32_t port = 0;
    std::string serverType;
    std::string systemStatus;
    std::string deviceBattery;
    std::string protocolVersion;
};

}  // namespace sevrin
