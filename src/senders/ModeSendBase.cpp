/*
 * Turns each simulator operation into one text and passes it to the Send that a derived class
 * supplies. The builders here return an empty string, so an operation a simulator has no message
 * for still reaches Send, which has to cope with empty text. The numeric helpers prepare sensor
 * values for the derived builders.
 */
#include "senders/ModeSendBase.h"

#include <cmath>
#include <limits>

namespace sevrin {

void ModeSendBase::SendHeartbeat() {
    Send(BuildHeartbeatMessage());
}

void ModeSendBase::SendReady(bool ready) {
    Send(BuildReadyMessage(ready));
}

void ModeSendBase::SendBallData(BallData data) {
    Send(BuildBallMessage(data));
}

void ModeSendBase::SendClubData(ClubData data) {
    Send(BuildClubMessage(data));
}

std::string ModeSendBase::BuildReadyMessage(bool) {
    return std::string();
}

std::string ModeSendBase::BuildBallMessage(BallData) {
    return std::string();
}

std::string ModeSendBase::BuildClubMessage(ClubData) {
    return std::string();
}

std::string ModeSendBase::BuildHeartbeatMessage() {
    return std::string();
}

float ModeSendBase::NanToZero(float x) {
    return std::isnan(static_cast<double>(x)) ? 0.0f : x;
}

float ModeSendBase::KmhToMph(float x) {
    // 161 km/h comes out as 100 mph.
    return static_cast<float>(static_cast<double>(x) / 1.61);
}

int32_t ModeSendBase::ToInt32(float x) {
    if (std::isnan(x)) return 0;
    // Both limits are exact in float: -2^31 converts, 2^31 does not.
    if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    // Negative infinity ends here as well, while -3.9 goes on to the cast and becomes -3.
    if (x < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

float ModeSendBase::SpinAxis(float sideSpin, float backSpin) const {
    if (std::isnan(sideSpin) || std::isnan(backSpin)) return 0.0f;
    // The small term keeps the quotient finite when there is no back spin.
    const double ratio = static_cast<double>(sideSpin) / (static_cast<double>(backSpin) + 0.00001);
    // Equal spins give about 45 degrees; no spin at all gives 0 / 0.00001, hence 0.
    return static_cast<float>(std::atan(ratio) / static_cast<double>(m_pi) * 180.0);
}

}  // namespace sevrin
