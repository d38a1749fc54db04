#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "config/SenderKind.h"
#include "senders/ModeSendBase.h"
#include "senders/ShotPairing.h"
#include "senders/SimulatorLink.h"

namespace sevrin {

struct ModeSendProTeeOptions {
    SimulatorLinkOptions link = SimulatorLinkOptions::ToPort(SenderKindDefaultPort(kSenderProTee));
};

// ProTee: one message per shot, sent when the club record arrives and paired
// with the last ball record.
class ModeSendProTee : public ModeSendBase {
public:
    explicit ModeSendProTee(ModeSendProTeeOptions options = {});
    ~ModeSendProTee() override;
    void Stop() override;
    SenderStatus Status() const override;
    SenderTraffic Traffic() const override { return m_link.Traffic(); }
    void SetChangeHandler(std::function<void()> handler) override {
        m_link.SetChangeHandler(std::move(handler));
    }
    ModeSendProTee(const ModeSendProTee&) = delete;
    ModeSendProTee& operator=(const ModeSendProTee&) = delete;

    void SendHeartbeat() override {}
    void SendReady(bool) override {}
    void SendBallData(BallData data) override;
    void SendClubData(ClubData data) override;

    std::string BuildShotMessage(const BallData& ball, const ClubData& club) const;
    // printf "%f" of the value widened to double.
    static std::string FormatFixed(float value);

protected:
    void Send(std::string message) override;

private:
    const ModeSendProTeeOptions m_options;
    SimulatorLink m_link;
    // Every club goes with the latest ball, however old; a club before any
    // ball (right after start-up) with an all-zero ball.
    ShotPairing m_pairing{std::chrono::milliseconds(0)};
};

}  // namespace sevrin
