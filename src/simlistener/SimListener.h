#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "base/StopSignal.h"
#include "config/SenderSettings.h"
#include "platform/SocketApi.h"
#include "simlistener/SimKind.h"
#include "simlistener/SimSession.h"

namespace sevrin {

struct SimListenerOptions {
    SimKind kind = SimKind::GSPro;
    std::string bindAddress = "127.0.0.1";
    // -1: the simulator's own port; 0: a free port.
    int port = -1;
    // E6 keep-alive period; 0: never ping.
    std::chrono::milliseconds pingPeriod{5000};
    SenderSettings settings;  // credentials to check against
    // GSPro: the clubs its player replies announce in turn, one after each
    // shot (GSproSession); empty: none.
    std::vector<std::string> clubs;
};

// Listens like one of the simulators: accepts one client at a time, decodes
// and prints what it sends (through a SimSession), and goes back to listening
// when it leaves.
class SimListener {
public:
    explicit SimListener(SimListenerOptions options = {});
    ~SimListener();
    SimListener(const SimListener&) = delete;
    SimListener& operator=(const SimListener&) = delete;

    // Binds and listens, writes "listening on A:P" and starts serving. False
    // with one stderr line when the address or port cannot be used.
    bool Start();
    // The port actually listened on (after Start).
    uint16_t Port() const { return m_port; }
    // Stops serving and closes every socket; also done by the destructor.
    void Stop();

private:
    void ServeLoop();
    void PingLoop();
    void Serve(platform::SocketHandle client);
    std::unique_ptr<SimSession> MakeSession(platform::SocketHandle client);

    SimListenerOptions m_options;
    StopSignal m_stop;
    platform::SocketHandle m_listener = platform::kInvalidSocket;
    uint16_t m_port = 0;

    // Guards the client handle between the serving thread (which closes it)
    // and Stop (which shuts it down to wake a blocked read).
    std::mutex m_socketMutex;
    platform::SocketHandle m_client = platform::kInvalidSocket;
    // Serialises the session between the serving thread and the pinger.
    std::mutex m_sessionMutex;
    std::unique_ptr<SimSession> m_session;

    std::thread m_serveThread;
    std::thread m_pingThread;
};

}  // namespace sevrin
