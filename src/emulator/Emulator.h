#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "emulator/DeviceIdentity.h"
#include "emulator/DeviceServer.h"
#include "emulator/DiscoveryResponder.h"
#include "emulator/ShotSource.h"

namespace sevrin {

struct EmulatorOptions {
    std::string bindAddress = "127.0.0.1";
    // The "IP" put into replies; empty: the bind address.
    std::string advertiseIp;
    uint16_t discoveryPort = 18000;
    uint16_t wsPort = 18080;  // 0: a free port
    std::chrono::milliseconds heartbeatPeriod{1000};
    std::chrono::milliseconds shotInterval{3000};
    int lcdFlags = 7;
    int lcdNums = 0;
    std::array<int, 3> lcdPlacement{0, 5, 9};
    ShotSourceOptions shots;
    // JSON lines to play instead of generated shots; --shots then limits the steps.
    std::string shotsFile;
    bool shotsGiven = false;
    // Soak faults (see DeviceServerOptions); all off by default.
    std::chrono::milliseconds dropLinkMin{0};
    std::chrono::milliseconds dropLinkMax{0};
    std::chrono::milliseconds garbagePeriod{0};
    DeviceIdentity identity;
};

// The emulated launch monitor: discovery responder plus WebSocket device.
class Emulator {
public:
    explicit Emulator(EmulatorOptions options = {});
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Loads the shots, listens on both sockets and starts; false with one
    // stderr line when something cannot be set up.
    bool Start();
    uint16_t DiscoveryPort() const;
    uint16_t WsPort() const;
    // The advertised address.
    const std::string& AdvertisedIp() const { return m_advertiseIp; }
    // Stops both sides, WebSocket clients first told "going away".
    void Stop();

private:
    EmulatorOptions m_options;
    std::string m_advertiseIp;
    std::unique_ptr<DeviceServer> m_server;
    std::unique_ptr<DiscoveryResponder> m_discovery;
};

}  // namespace sevrin
