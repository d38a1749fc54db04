#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/ChildProcess.h"
#include "fixtures/TempFolder.h"

namespace sevrin::test {

// The three programs of a bridge run on loopback, each in a temporary working
// directory: a simulator listener, the emulated launch monitor and the bridge.
// The bridge never gets the right to change the host's addresses.
class BridgeRun {
public:
    BridgeRun();
    ~BridgeRun();

    const std::string& Directory() const { return m_folder.Path(); }
    // Writes a file into the working directory; returns its path.
    std::string WriteFile(const std::string& name, const std::string& content) const;

    // Starts sim-listener for the simulator on a free port (or the given one)
    // and waits until it listens; returns the port, 0 on failure.
    uint16_t StartListener(const std::string& sim, const std::vector<std::string>& extra = {},
                           uint16_t port = 0);
    void StopListener();
    // Starts the emulator with its discovery on DevicePort().
    void StartEmulator(const std::vector<std::string>& args);
    // Discovery's ports for this run, free ones from the start: the
    // emulator's, and the first of the bridge's.
    uint16_t DevicePort() const { return m_devicePort; }
    uint16_t LocalPort() const { return m_localPort; }
    // A UDP port on loopback that nothing holds right now.
    static uint16_t FreeUdpPort();
    void StopEmulator();
    // Starts sevrin-bridge pointed at 127.0.0.1 and the listener's port.
    void StartBridge(const std::string& sim, const std::vector<std::string>& extra = {});
    // SIGTERM; returns the exit status (-1 when it did not end in time).
    int StopBridge();

    ChildProcess& Listener() { return *m_listener; }
    ChildProcess& Emulator() { return *m_emulator; }
    ChildProcess& Bridge() { return *m_bridge; }

    // Lines the listener printed after its "client connected" lines, without
    // its own status lines.
    std::vector<std::string> ListenerMessages() const;
    // Waits until the listener has printed this many messages.
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout);

    static std::vector<std::string> WithoutCapNetAdmin(std::vector<std::string> args);
    // How a bridge of this run starts (args[0] is the program): without the
    // right to change addresses, in the run's folder, with its bridge lock
    // there too and discovery on the run's ports, clear of other tests, other
    // build trees and a real session's bridge.
    ChildProcess::Options BridgeOptions(std::vector<std::string> args) const;
    // SEVRIN_DISCOVERY_PORTS for a bridge of this run.
    std::string DiscoveryPortsVariable() const;

private:
    // First, so that it goes last: after the programs that work in it.
    TempFolder m_folder{"sevrin-e2e-"};
    uint16_t m_simPort = 0;
    uint16_t m_devicePort = FreeUdpPort();
    uint16_t m_localPort = FreeUdpPort();
    std::unique_ptr<ChildProcess> m_listener;
    std::unique_ptr<ChildProcess> m_emulator;
    std::unique_ptr<ChildProcess> m_bridge;
};

}  // namespace sevrin::test
