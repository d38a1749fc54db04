#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "emulator/ShotSource.h"

namespace sevrin {

struct DeviceServerOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 18080;  // 0: a free port
    std::string path = "/ws";
    // 0: no heartbeat.
    std::chrono::milliseconds heartbeatPeriod{1000};
    // From a client's arrival to the first shot, and between shots.
    std::chrono::milliseconds shotInterval{3000};
    // Faults for soak runs, all off by default. A random time in
    // [dropLinkMin, dropLinkMax] (0: never) after a client arrives, the link to
    // every client is dropped, alternately with a closing handshake and abruptly; every
    // garbagePeriod (0: never) one fault of FaultFrames goes to every client.
    std::chrono::milliseconds dropLinkMin{0};
    std::chrono::milliseconds dropLinkMax{0};
    std::chrono::milliseconds garbagePeriod{0};
    uint64_t faultSeed = 1;
};

// The device's WebSocket side. Every client that opens the path gets the
// greeting (the LcdState) at once, then the heartbeat every period; shots are
// played while at least one client is connected, to all of them, and a shot
// is never played into an empty room: with no client the next shot waits for
// the next one. Every message goes out as one text frame with its prefix.
class DeviceServer {
public:
    // greeting, heartbeat: message bodies (the prefix is added here).
    DeviceServer(std::string greeting, ShotSource shots, DeviceServerOptions options = {});
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Binds and listens; false with one stderr line on failure.
    bool Listen();
    uint16_t Port() const;
    // Starts serving; the heartbeat body may name the port found by Listen.
    void Run(std::string heartbeat);
    // Closes every connection (going away), stops and joins; prompt.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sevrin
