#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "config/SenderKind.h"
#include "senders/ModeSendBase.h"
#include "senders/SimulatorLink.h"

namespace sevrin {

struct ModeSendCreativeGolfOptions {
    // Creative Golf is tried twice as often as the others.
    SimulatorLinkOptions link = SimulatorLinkOptions::ToPort(
        SenderKindDefaultPort(kSenderCreativeGolf), std::chrono::milliseconds{500});
    // Settings without built-in values.
    std::string appKey;        // 16 upper-case hex digits
    std::string connectorKey;  // 64 bytes; anything else counts as missing (all zero)
};

// Creative Golf: compact JSON lines, each XORed with the connector key and
// Base64-encoded, ending in CR LF; AUTH after every connection.
class ModeSendCreativeGolf : public ModeSendBase {
public:
    static constexpr std::size_t kConnectorKeySize = 64;

    explicit ModeSendCreativeGolf(ModeSendCreativeGolfOptions options = {});
    ~ModeSendCreativeGolf() override;
    void Stop() override;
    SenderStatus Status() const override;
    SenderTraffic Traffic() const override { return m_link.Traffic(); }
    void SetChangeHandler(std::function<void()> handler) override {
        m_link.SetChangeHandler(std::move(handler));
    }
    ModeSendCreativeGolf(const ModeSendCreativeGolf&) = delete;
    ModeSendCreativeGolf& operator=(const ModeSendCreativeGolf&) = delete;

    std::string BuildReadyMessage(bool ready) override;
    std::string BuildBallMessage(BallData data) override;
    std::string BuildClubMessage(ClubData data) override;
    std::string BuildAuthMessage() const;

    static float MphToMs(float x);
    static float KmhToMs(float x);
    std::string Scramble(const std::string& text) const;
    static std::string Base64(const std::string& bytes);

protected:
    void Send(std::string message) override;

private:
    // A message as it goes on the wire: scrambled, one line.
    std::string Line(const std::string& message) const;

    const ModeSendCreativeGolfOptions m_options;
    std::string m_connectorKey;  // always kConnectorKeySize bytes
    SimulatorLink m_link;
};

}  // namespace sevrin
