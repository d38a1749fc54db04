#pragma once

#include <functional>
#include <string>

#include "device_link/DeviceAddress.h"

namespace sevrin {

// The WebSocket client to the launch monitor, independent of the library
// underneath. The owner assigns the handlers directly; they run on the
// client's event-loop thread with 0 and the whole message payload.
class ConnectWS {
public:
    std::function<void(int, const std::string&)> m_textHandler;
    std::function<void(int, const std::string&)> m_binaryHandler;

    virtual ~ConnectWS() = default;

    // Starts connecting (and reconnecting) to ws://ip:port/ws. False when
    // it cannot (said in one line): the owner makes a new client later.
    virtual bool Connect(DeviceAddress address) = 0;
    // One text frame on the current connection; dropped when there is none.
    virtual void SendText(std::string message) = 0;
    // The address the next attempt uses; an open connection is kept.
    virtual void SetTarget(std::string ip, int port) = 0;
    // Reserved hooks: nothing uses them yet.
    virtual void ReservedHook() = 0;
    virtual int ReservedHook2(std::string first, std::string second) = 0;
};

}  // namespace sevrin
