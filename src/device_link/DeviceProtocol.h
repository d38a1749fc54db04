#pragma once

#include <string>

#include "records/BallData.h"
#include "records/ClubData.h"
#include "records/DeviceInfo.h"
#include "records/LcdStateInfo.h"

namespace sevrin {

// Stateless codec of the launch monitor's messages: a four-character prefix
// and one JSON object with "Type" and "Data". The decoders take the body (the
// prefix already removed), never throw, and return what they could fill.
class DeviceProtocol {
public:
    std::string BuildDiscoveryRequest() const;
    static std::string AddLengthPrefix(const std::string& json);

    std::string GetMessageType(const std::string& body) const;
    DeviceInfo ParseDeviceInfo(const std::string& body) const;
    LcdStateInfo ParseLcdState(const std::string& body) const;
    BallData ParseBallData(const std::string& body) const;
    ClubData ParseClubData(const std::string& body) const;
};

}  // namespace sevrin
