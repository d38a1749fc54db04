#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "config/SenderKind.h"
#include "config/SenderSettings.h"
#include "senders/GSproReplies.h"
#include "senders/MessagePacer.h"
#include "senders/ModeSendBase.h"
#include "senders/ShotPairing.h"
#include "senders/SimulatorLink.h"

namespace sevrin {

struct ModeSendGSproOptions {
    static constexpr std::chrono::milliseconds kDefaultShotWindow =
        SenderSettings::kDefaultGSproShotWindow;

    SimulatorLinkOptions link = SimulatorLinkOptions::ToPort(SenderKindDefaultPort(kSenderGSpro));
    // How long a ball waits for its club, so that both go out in one shot
    // message. The device sends the club right after the ball; 0 sends the
    // ball at once and the club in a message of its own.
    std::chrono::milliseconds shotWindow{kDefaultShotWindow};
    // Its clock runs the shot window's wait too.
    MessagePacerOptions pacing;
};

// GSPro Open Connect: one compact JSON object per event, nothing between them,
// and one message in flight: each waits for the answer to the one before (or
// for what stands in for it, see MessagePacer). Its link keeps the connection
// up and reads what GSPro sends back.
class ModeSendGSpro : public ModeSendBase {
public:
    explicit ModeSendGSpro(ModeSendGSproOptions options = {});
    // Stops the link's loops, wakes the blocked receive, joins, closes.
    ~ModeSendGSpro() override;
    void Stop() override;
    SenderStatus Status() const override;
    SenderTraffic Traffic() const override;
    SenderTraffic TakeLateBallTraffic() override;
    void SetChangeHandler(std::function<void()> handler) override {
        m_link.SetChangeHandler(std::move(handler));
    }
    ModeSendGSpro(const ModeSendGSpro&) = delete;
    ModeSendGSpro& operator=(const ModeSendGSpro&) = delete;

    void SendHeartbeat() override;
    void SendReady(bool ready) override;
    void SendBallData(BallData data) override;
    void SendClubData(ClubData data) override;

    std::string BuildReadyMessage(bool ready) override;
    std::string BuildBallMessage(BallData data) override;
    std::string BuildClubMessage(ClubData data) override;
    std::string BuildHeartbeatMessage() override;
    // Ball and club in one message; the shot number is the ball's.
    std::string BuildShotMessage(const BallData& ball, const ClubData& club);

    static float MetersToYards(float x);
    // What GSPro has said so far (any thread).
    GSproState Replies() const { return m_replies.State(); }

protected:
    void Send(std::string message) override;

private:
    struct Counts {
        std::uint64_t sent = 0, dropped = 0, accepted = 0, refused = 0;
    };
    // Through the pacer; counted in the caller's counts, or the late
    // ball's when a held ball goes out alone (see TakeLateBallTraffic).
    void SendPaced(MessagePacer::Kind kind, const std::string& message, bool late,
                   const TcpClient::StillWanted& stillWanted = {});
    void WindowLoop();
    nlohmann::json BallObject(const BallData& data) const;
    static nlohmann::json ClubObject(const ClubData& data);
    std::string Greeting();

    const ModeSendGSproOptions m_options;
    std::atomic<int32_t> m_shotNumber{1};
    // Each readiness update as (its number << 1) | ready; -1 before the first.
    // A new connection's greeting repeats the last one; an update that the
    // greeting already carried does not go out a second time.
    std::atomic<int64_t> m_lastReady{-1};
    std::atomic<int64_t> m_greetedReady{-1};
    std::atomic<int64_t> m_readyUpdates{0};
    GSproReplies m_replies;            // the link's receive loop; outlives the link
    MessagePacer m_pacer;
    // Shot messages go out in the order of their records: held from taking
    // a ball out of the pairing until it is on its way.
    std::mutex m_shotMutex;
    std::condition_variable m_windowChanged;
    ShotPairing m_pairing;  // under m_shotMutex
    bool m_stopping = false;  // under m_shotMutex
    mutable std::mutex m_countsMutex;
    Counts m_counts;
    Counts m_late;
    std::thread m_windowThread;
    SimulatorLink m_link;
};

}  // namespace sevrin
