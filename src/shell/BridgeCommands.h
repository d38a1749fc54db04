#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sevrin {

// Runs what the window asks of the bridge (a test shot, another simulator)
// on a thread of its own, one request at a time and in order, so that a
// simulator that stopped reading never freezes the window.
class BridgeCommands {
public:
    BridgeCommands();
    // Stop.
    ~BridgeCommands();
    BridgeCommands(const BridgeCommands&) = delete;
    BridgeCommands& operator=(const BridgeCommands&) = delete;

    // Dropped once stopped.
    void Post(std::function<void()> command);
    // Waits for the request running now; those not started are dropped.
    void Stop();

private:
    void Loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace sevrin
