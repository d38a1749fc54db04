/*
 * Builds the JSON text of two device messages, turning numbers into strings first. ordered_json
 * keeps keys in the order they are added, so the order of the assignments is the order in the
 * output.
 */
#include "emulator/DeviceMessages.h"

#include <nlohmann/json.hpp>

namespace sevrin {

using nlohmann::ordered_json;

std::string DeviceMessages::DevLive(const DeviceIdentity& identity, const std::string& ip,
                                    uint16_t port) {
    ordered_json data;
    data["DeviceType"] = identity.deviceType;
    data["DeviceName"] = identity.deviceName;
    data["SN"] = identity.sn;
    data["DeviceVersion"] = identity.deviceVersion;
    data["SoftVersion"] = identity.softVersion;
    data["IP"] = ip;
    data["Port"] = std::to_string(port);
    data["ServerType"] = identity.serverType;
    data["SystemStatus"] = identity.systemStatus;
    data["DeviceBattery"] = identity.deviceBattery;
    // The device's own spelling.
    data["ProtocolVerison"] = identity.protocolVersion;
    // Each inner pair starts with a string, so the library builds an object here, not an array of
    // arrays.
    return ordered_json{{"Type", "RetDevLiveEth"}, {"Data", data}}.dump();
}

std::string DeviceMessages::LcdState(int flags, int nums, const std::array<int, 3>& placement) {
    ordered_json data;
    data["flags"] = std::to_string(flags);
    data["nums"] = std::to_string(nums);
    // Three strings in braces become a JSON array: LcdState(1, 2, {3, 4, 5}) gives "flags":"1",
    // "nums":"2" and "placement":["3","4","5"].
    data["placement"] = {std::to_string(placement[0]), std::to_string(placement[1]),
                         std::to_string(placement[2])};
    return ordered_json{{"Type", "LcdState"}, {"Data", data}}.dump();
}

}  // namespace sevrin
