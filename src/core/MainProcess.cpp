#include "core/MainProcess.h"

#include <utility>

namespace sevrin {
namespace {

constexpr std::size_t kPrefixLength = 4;

}  // namespace

MainProcess::MainProcess(MainProcessOptions options) : m_options(std::move(options)) {}

void MainProcess::AttachSender(std::unique_ptr<IModeSend> sender) {
    m_sender = std::move(sender);
}

bool MainProcess::IsReadyForShot(const LcdStateInfo& info) {
    return (info.flags == 3 || info.flags == 7) && (info.placement[0] > 0 || info.placement[1] > 0);
}

void MainProcess::OnDeviceMessage(int, const std::string& message) {
    // Any message is a sign of life. The time goes first, so that no reader
    // sees the flag set together with an old time.
    m_lastMessageTime.store(std::chrono::steady_clock::now());
    m_connected.store(true);

    if (message.size() < kPrefixLength || !m_sender) return;
    const std::string body = message.substr(kPrefixLength);
    const std::string type = m_protocol.GetMessageType(body);
    if (type == "LcdState") {
        m_sender->SendReady(IsReadyForShot(m_protocol.ParseLcdState(body)));
    } else if (type == "Ball") {
        m_sender->SendBallData(m_protocol.ParseBallData(body));
    } else if (type == "Club") {
        m_sender->SendClubData(m_protocol.ParseClubData(body));
    } else if (type == "RetDevLiveEth") {
        m_sender->SendHeartbeat();
    }
}

}  // namespace sevrin
