#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "base/StopSignal.h"
#include "senders/ModeSendBase.h"
#include "senders/TcpClient.h"

namespace sevrin {

struct ModeSendGSproOptions {
    std::string host = "127.0.0.1";
    int port = 921;
    std::chrono::milliseconds reconnectPeriod{1000};
    std::chrono::milliseconds idleSleep{100};  // receive loop while not connected
};

// GSPro Open Connect: one compact JSON object per event, nothing between them.
// Its two threads keep the connection up and drain what GSPro sends back.
class ModeSendGSpro : public ModeSendBase {
public:
    explicit ModeSendGSpro(ModeSendGSproOptions options = {});
    // Stops both loops, wakes the blocked receive, joins, closes.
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
    void ConnectLoop();
    void ReceiveLoop();

    const ModeSendGSproOptions m_options;
    int32_t m_shotNumber = 1;  // the orchestrator's thread only
    TcpClient m_client;
    StopSignal m_stop;  // both loops run until it is stopped
    std::thread m_connectThread;
    std::thread m_receiveThread;
};

}  // namespace sevrin
