#pragma once

#include <cstdint>
#include <string>

#include "senders/IModeSend.h"

namespace sevrin {

// Each operation builds one message and hands it to Send; the simulator
// senders override the builders they need and Send.
class ModeSendBase : public IModeSend {
public:
    ModeSendBase() = default;

    void SendHeartbeat() override;
    void SendReady(bool ready) override;
    void SendBallData(BallData data) override;
    void SendClubData(ClubData data) override;

    virtual std::string BuildReadyMessage(bool ready);
    virtual std::string BuildBallMessage(BallData data);
    virtual std::string BuildClubMessage(ClubData data);
    virtual std::string BuildHeartbeatMessage();

    // 0.0 for NaN; everything else (infinities too) unchanged.
    static float NanToZero(float x);
    static float KmhToMph(float x);
    // A float value as the JSON number the simulators read: its exact double.
    static double Wide(float x) { return static_cast<double>(x); }
    // Truncates toward zero. A float has no int32 value when it is NaN or out
    // of range (the conversion would be undefined): NaN gives 0 and the rest
    // saturates to the int32 limits.
    static int32_t ToInt32(float x);

    // Degrees from -90 to 90; 0.0 when either spin is NaN.
    float SpinAxis(float sideSpin, float backSpin) const;

protected:
    virtual void Send(std::string message) = 0;

    // Single-precision pi: the simulators expect angles converted with it.
    const float m_pi = 3.14159274f;
};

}  // namespace sevrin
