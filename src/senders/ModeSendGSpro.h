#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "senders/GSproReplies.h"
#include "senders/ModeSendBase.h"
#include "senders/SimulatorLink.h"

namespace sevrin {

struct ModeSendGSproOptions {
    SimulatorLinkOptions link = SimulatorLinkOptions::ToPort(921);
};

// GSPro Open Connect: one compact JSON object per event, nothing between them.
// Its link keeps the connection up and reads what GSPro sends back.
class ModeSendGSpro : public ModeSendBase {
public:
    explicit ModeSendGSpro(ModeSendGSproOptions options = {});
    // Stops the link's loops, wakes the blocked receive, joins, closes.
    ~ModeSendGSpro() override;
    void Stop() override;
    SenderStatus Status() const override;
    void SetChangeHandler(std::function<void()> handler) override {
        m_link.SetChangeHandler(std::move(handler));
    }
    ModeSendGSpro(const ModeSendGSpro&) = delete;
    ModeSendGSpro& operator=(const ModeSendGSpro&) = delete;

    std::string BuildReadyMessage(bool ready) override;
    std::string BuildBallMessage(BallData data) override;
    std::string BuildClubMessage(ClubData data) override;
    std::string BuildHeartbeatMessage() override;

    static float MetersToYards(float x);
    // What GSPro has said so far (any thread).
    GSproState Replies() const { return m_replies.State(); }

protected:
    void Send(std::string message) override;

private:
    const ModeSendGSproOptions m_options;
    int32_t m_shotNumber = 1;  // the orchestrator's thread only
    GSproReplies m_replies;    // the link's receive loop; outlives the link
    SimulatorLink m_link;
};

}  // namespace sevrin
