#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sevrin {

struct FrpHubOptions {
    std::string address = "127.0.0.1";
    int port = 5880;  // 0: a free port
    std::string path = "/frp";
    // A bigger frame from a client ends that client's connection (1009).
    std::size_t maxFrameBytes = 256 * 1024;
    // Bytes waiting to go out to one client; a client that lets more pile up
    // is not reading and is disconnected.
    std::size_t maxQueuedBytes = 1024 * 1024;
    // How long a stop waits for clients to answer the close.
    std::chrono::milliseconds closeWait{100};
    // The hub's thread gives way to the bridge's when both want a processor:
    // sharing must never delay the simulator's link.
    bool belowNormalPriority = true;
};

// The WebSocket server of the bus: every JSON object a client sends goes
// unchanged to every other client, never back to its sender. All network work
// and every handler run on the hub's one thread; the other calls only queue
// work for it, so no caller ever waits on a client.
class FrpHub {
public:
    struct Handlers {
        // What a client that has just connected is sent first.
        std::function<std::vector<std::string>()> greeting;
        // Every JSON object a client sent, after it was forwarded.
        std::function<void(const std::string&)> message;
        // The number of connected clients, when it changes.
        std::function<void(int)> clients;
    };

    FrpHub(FrpHubOptions options, Handlers handlers);
    ~FrpHub();  // Stop({})
    FrpHub(const FrpHub&) = delete;
    FrpHub& operator=(const FrpHub&) = delete;

    // Binds and starts the thread. False, with what failed in error, when
    // the address cannot be listened on.
    bool Start(std::string& error);
    // The bound port (0 before Start).
    std::uint16_t Port() const;
    // Started and not yet stopped (the thread that starts and stops it).
    bool Running() const;

    // Any thread: sends to every client, in order; at once on the hub's thread.
    void Publish(std::vector<std::string> messages);
    // Any thread: runs fn on the hub's thread.
    void Post(std::function<void()> fn);
    // Runs fn on the hub's thread every period, from one period after the call.
    void Every(std::chrono::milliseconds period, std::function<void()> fn);
    // Hub thread only: runs fn there once, delay from now, unless the hub
    // stops first.
    void After(std::chrono::milliseconds delay, std::function<void()> fn);
    // Sends last to every client, closes every connection (waiting for the
    // close at most closeWait) and joins the thread. Later calls do nothing.
    void Stop(std::vector<std::string> last);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sevrin
