#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "emulator/DeviceIdentity.h"

namespace sevrin {

// Bodies of the messages the launch monitor sends (no prefix): "Type" then
// "Data", every value a JSON string as the device writes them.
class DeviceMessages {
public:
    // "RetDevLiveEth": the discovery reply and, over the WebSocket, the heartbeat.
    static std::string DevLive(const DeviceIdentity& identity, const std::string& ip,
                               uint16_t port);
    static std::string LcdState(int flags, int nums, const std::array<int, 3>& placement);
};

}  // namespace sevrin
