#pragma once

#include <cstdint>
#include <string>

#include "senders/ModeSendBase.h"
#include "senders/SimulatorLink.h"

namespace sevrin {

struct ModeSendGSproOptions {
    SimulatorLinkOptions link = SimulatorLinkOptions::ToPort(921);
};

// GSPro Open Connect: one compact JSON object per event, nothing between them.
// Its link keeps the connection up and drains what GSPro sends back.
class ModeSendGSpro : public ModeSendBase {
public:
    explicit ModeSendGSpro(ModeSendGSproOptions options = {});
    // Stops the link's loops, wakes the blocked receive, joins, closes.
    ~ModeSendGSpro() override;
    void Stop() override;
    ModeSendGSpro(const ModeSendGSpro&) = delete;
    ModeSendGSpro& operator=(const ModeSendGSpro&) = delete;

    std::string BuildReadyMessage(bool ready) override;
    std::string BuildBallMessage(BallData data) override;
    std::string BuildClubMessage(ClubData data) override;
    std::string BuildHeartbeatMessage() override;

    static float MetersToYards(float x);

protected:
    void Send(std::string message) override;

private:
    const ModeSendGSproOptions m_options;
    int32_t m_shotNumber = 1;  // the orchestrator's thread only
    SimulatorLink m_link;
};

}  // namespace sevrin
