#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/OutputConfig.h"
#include "config/SenderKind.h"
#include "config/SenderSettings.h"
#include "device_link/UdpSocketOptions.h"
#include "device_link/WebSocketOptions.h"
#include "hostnet/DeviceNetworkOptions.h"
#include "hostnet/IAdapterLayer.h"
#include "outputs/OutputOptions.h"
#include "senders/IModeSend.h"

namespace sevrin {

// Every fixed value of the bridge; the defaults are the real ones. Tests pass
// loopback targets, free ports and short periods.
struct MainProcessOptions {
    // Which simulator to drive (0 GSPro, 1 ProTee, 2 E6, 3 Creative Golf) and
    // what the senders need (credentials; host/port override of this one).
    int32_t senderKind = 0;
    SenderSettings senderSettings;
    // Every program to send to, in order; empty: the one simulator above.
    std::vector<OutputConfig> outputs;
    // Makes the sender of a kind instead of the factory when set (tests
    // record calls, or point each simulator at a port of their own).
    std::function<std::unique_ptr<IModeSend>(SenderKind)> senderFactory;
    // The same for one output of the list, when set (before senderFactory).
    std::function<std::unique_ptr<IModeSend>(const OutputConfig&)> outputSenderFactory;
    // Each output's queue and worker.
    OutputOptions output;

    // Discovery period; the watchdog runs at twice this period.
    int32_t intervalMs = 500;
    int32_t heartbeatTimeoutSec = 10;

    std::string addressFile = "ipCfg.json";
    std::string defaultHostIp = "192.9.200.2";
    std::string defaultBroadcast = "192.9.200.255";
    std::string secondaryBroadcast = "10.42.0.255";
    // Where discovery requests go, one socket per target in this order. Empty:
    // the built-in pair, the secondary address then the configured broadcast.
    std::vector<std::string> discoveryTargets;
    // Target i is bound to firstLocalPort + i; 0 binds every socket to a free port.
    int32_t firstLocalPort = 19000;
    UdpSocketOptions udp;
    WebSocketOptions webSocket;

    // Whether the process may change the host's addresses; decides whether the
    // temporary device-subnet address is set up. Tests that run outside a
    // network namespace of their own must answer false.
    std::function<bool()> isAdministrator;
    // The host's adapter services; unset: the system's own. Tests hand in
    // fabricated adapters, so that the address's whole life runs as any user.
    std::function<std::unique_ptr<IAdapterLayer>()> adapterLayer;
    // How the device-network address is followed (its address, adapter and
    // right come from the address file and isAdministrator).
    DeviceNetworkOptions deviceNetwork;
};

}  // namespace sevrin
