#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "core/LcdStateInfo.h"
#include "core/MainProcessOptions.h"
#include "device_link/DeviceProtocol.h"
#include "senders/IModeSend.h"

namespace sevrin {

// The bridge orchestrator. This part turns each device message into one call
// on the simulator sender and keeps the device's liveness.
class MainProcess {
public:
    explicit MainProcess(MainProcessOptions options = {});
    MainProcess(const MainProcess&) = delete;
    MainProcess& operator=(const MainProcess&) = delete;

    // The WebSocket client's text handler: the whole message, prefix included.
    // Runs on the client's event-loop thread, one message at a time.
    void OnDeviceMessage(int, const std::string& message);
    bool IsConnected() const { return m_connected.load(); }
    // When the device was last heard from (the clock's epoch before that).
    std::chrono::steady_clock::time_point LastMessageTime() const {
        return m_lastMessageTime.load();
    }

    void AttachSender(std::unique_ptr<IModeSend> sender);

    // Ready for a shot: state code 3 or 7 and a ball in one of the first two
    // placements.
    static bool IsReadyForShot(const LcdStateInfo& info);

private:
    MainProcessOptions m_options;
    std::unique_ptr<IModeSend> m_sender;
    DeviceProtocol m_protocol;
    std::atomic<bool> m_connected{false};
    std::atomic<std::chrono::steady_clock::time_point> m_lastMessageTime{
        std::chrono::steady_clock::time_point{}};
};

}  // namespace sevrin
