#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/JsonStreamSplitter.h"
#include "config/SenderKind.h"
#include "senders/ModeSendBase.h"
#include "senders/SimulatorLink.h"

namespace sevrin {

struct ModeSendE6Options {
    SimulatorLinkOptions link = SimulatorLinkOptions::ToPort(SenderKindDefaultPort(kSenderE6));
    std::chrono::milliseconds shotDelay{5};  // between the club data and the shot trigger
    // Issued by the simulator's maker; no built-in value.
    std::string developerId;   // GUID text
    std::string developerKey;  // 48 lower-case hex digits; only ever hashed
};

// E6 Connect: greets with a handshake, answers the challenge and keep-alive
// pings, and sends each shot as ball data, club data and a shot trigger.
class ModeSendE6 : public ModeSendBase {
public:
    explicit ModeSendE6(ModeSendE6Options options = {});
    ~ModeSendE6() override;
    void Stop() override;
    SenderStatus Status() const override;
    SenderTraffic Traffic() const override { return m_link.Traffic(); }
    void SetChangeHandler(std::function<void()> handler) override {
        m_link.SetChangeHandler(std::move(handler));
    }
    ModeSendE6(const ModeSendE6&) = delete;
    ModeSendE6& operator=(const ModeSendE6&) = delete;

    void SendHeartbeat() override {}
    void SendReady(bool) override {}
    void SendClubData(ClubData data) override;

    std::string BuildBallMessage(BallData data) override;
    std::string BuildClubMessage(ClubData data) override;

    // An object still open after this many bytes is dropped, so that a peer
    // that never closes one cannot hold the stream or grow the buffer.
    static constexpr std::size_t kMaxObjectBytes = 64 * 1024;

    // The complete top-level objects of one chunk on its own, in order. Text
    // around them and an object still open at the end are dropped.
    static std::vector<std::string> SplitJsonObjects(const std::string& chunk);
    // One object received from the simulator (a handshake challenge, a ping,
    // a disconnect); anything else is logged and ignored. Public so that it
    // can be fed directly, without a simulator.
    void HandleMessage(const std::string& text);

protected:
    void Send(std::string message) override;

private:
    void HandleChunk(const char* data, int length);
    void AnswerChallenge(const nlohmann::json& message);
    void SendShotCommand();

    const ModeSendE6Options m_options;
    // Receive thread only: carries an unfinished object over to the next chunk.
    JsonStreamSplitter m_splitter{kMaxObjectBytes, JsonStreamSplitter::Overflow::DropAtOnce};
    std::atomic<bool> m_challengeAnswered{false};  // on the current connection
    SimulatorLink m_link;
};

}  // namespace sevrin
