/*
 * Turns the options into a running device: a WebSocket server that plays shots and a discovery
 * responder that tells clients where to find it. Start checks the advertised address and loads the
 * shots before it opens a socket, then has the server listen, starts discovery and lets the server
 * run last. The order matters because the discovery reply carries the port the server was bound
 * to.
 */
#include "emulator/Emulator.h"

#include <utility>

#include "base/Log.h"
#include "device_link/DeviceProtocol.h"
#include "emulator/DeviceMessages.h"
#include "platform/SocketApi.h"

namespace sevrin {

Emulator::Emulator(EmulatorOptions options) : m_options(std::move(options)) {}

Emulator::~Emulator() {
    Stop();
}

bool Emulator::Start() {
    m_advertiseIp = m_options.advertiseIp.empty() ? m_options.bindAddress : m_options.advertiseIp;
    uint32_t address = 0;
    if (!platform::ParseIPv4Literal(m_advertiseIp, address)) {
        Log::Err("cannot advertise " + m_advertiseIp + ": not an IPv4 address");
        return false;
    }
    if (address == 0) {
        // A client cannot connect to 0.0.0.0: a wildcard bind needs a real address to advertise.
        Log::Err(
            "bound to 0.0.0.0: give the address clients should connect to with --advertise-ip");
        return false;
    }

    ShotSource shots(m_options.shots);
    if (!m_options.shotsFile.empty()) {
        std::string error;
        // -1 means no limit, so the default shot count does not cut a file: 12 steps play in full
        // without --shots, but only 3 with --shots 3.
        const int maxSteps = m_options.shotsGiven ? m_options.shots.shots : -1;
        if (!ShotSource::FromFile(m_options.shotsFile, maxSteps, shots, error)) {
            Log::Err(error);
            return false;
        }
    }

    DeviceServerOptions serverOptions;
    serverOptions.bindAddress = m_options.bindAddress;
    serverOptions.port = m_options.wsPort;
    serverOptions.heartbeatPeriod = m_options.heartbeatPeriod;
    serverOptions.shotInterval = m_options.shotInterval;
    serverOptions.dropLinkMin = m_options.dropLinkMin;
    serverOptions.dropLinkMax = m_options.dropLinkMax;
    serverOptions.garbagePeriod = m_options.garbagePeriod;
    // One seed feeds both the shot values and the faults.
    serverOptions.faultSeed = m_options.shots.seed;
    m_server = std::make_unique<DeviceServer>(
        DeviceMessages::LcdState(m_options.lcdFlags, m_options.lcdNums, m_options.lcdPlacement),
        std::move(shots), serverOptions);
    if (!m_server->Listen()) return false;

    // Built only after Listen, since with wsPort 0 the port is not known earlier.
    const std::string devLive =
        DeviceMessages::DevLive(m_options.identity, m_advertiseIp, m_server->Port());
    DiscoveryResponderOptions discoveryOptions;
    discoveryOptions.bindAddress = m_options.bindAddress;
    discoveryOptions.port = m_options.discoveryPort;
    // The responder sends its reply as it stands, so the prefix is added here; Run below gets the
    // bare body because the server adds its own.
    m_discovery = std::make_unique<DiscoveryResponder>(DeviceProtocol::AddLengthPrefix(devLive),
                                                       discoveryOptions);
    if (!m_discovery->Start()) {
        m_server.reset();
        return false;
    }
    m_server->Run(devLive);
    Log::Out("discovery on " + m_options.bindAddress + ":" + std::to_string(DiscoveryPort()));
    Log::Out("WebSocket on ws://" + m_options.bindAddress + ":" + std::to_string(WsPort()) +
             "/ws, advertised as " + m_advertiseIp + ":" + std::to_string(WsPort()));
    return true;
}

uint16_t Emulator::DiscoveryPort() const {
    return m_discovery ? m_discovery->Port() : 0;
}

uint16_t Emulator::WsPort() const {
    return m_server ? m_server->Port() : 0;
}

void Emulator::Stop() {
    // Discovery goes first, so no client is pointed to a server that is closing.
    if (m_discovery) m_discovery->Stop();
    if (m_server) m_server->Stop();
}

}  // namespace sevrin
