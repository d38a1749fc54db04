#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/FrpSettings.h"
#include "frp/FrpInbound.h"
#include "frp/HttpExchange.h"
#include "platform/OpenFileLimit.h"

namespace sevrin {

class FrpLoop;

struct FrpHubOptions {
    std::string address = "127.0.0.1";
    int port = 5880;  // 0: a free port
    std::string path = "/frp";
    // A bigger frame from a client ends that client's connection (1009).
    std::size_t maxFrameBytes = 256 * 1024;
    // Bytes waiting to go out to one client; a client that lets more pile up
    // is not reading and is disconnected.
    std::size_t maxQueuedBytes = 1024 * 1024;
    // Bytes waiting for all clients together; past it the client furthest
    // behind is disconnected.
    std::size_t maxTotalQueuedBytes = 16 * 1024 * 1024;
    // A client's messages are read no further while a client that reads has
    // more than this waiting for it, until every such client is below
    // resumeBelowBytes: a sender goes only as fast as the others read.
    std::size_t pauseAboveBytes = 64 * 1024;
    std::size_t resumeBelowBytes = 16 * 1024;
    // A client whose socket has taken nothing for this long holds no sender
    // back (its queue then grows until it passes maxQueuedBytes).
    std::chrono::milliseconds drainWait{2000};
    // How often a held-back sender is looked at.
    std::chrono::milliseconds resumeCheck{2};
    // WebSocket clients at once; more are refused (503).
    int maxClients = FrpSettings::kDefaultMaxClients;
    // Sockets beyond the clients: web page requests, handshakes under way.
    int spareSockets = 32;
    // How many descriptors the process may hold (0: no such limit), and how
    // many of them the hub leaves to the rest of the process (the device
    // link, the simulator, files): the hub never takes those.
    std::function<std::size_t()> descriptorLimit = platform::RaiseOpenFileLimit;
    std::size_t descriptorReserve = 128;
    // After an accept fails (no descriptor left, say), the next waits this
    // long, doubling up to acceptBackoffMost, instead of spinning.
    std::chrono::milliseconds acceptBackoff{50};
    std::chrono::milliseconds acceptBackoffMost{1000};
    // A connection that has not finished its handshake by then is dropped.
    std::chrono::milliseconds handshakeTimeout{5000};
    // How long a stop waits for the clients that read to answer the close
    // (one that stopped reading is not waited for).
    std::chrono::milliseconds closeWait{100};
    // The body of a plain HTTP request (its headers are bounded by the
    // library at 16000 bytes).
    std::size_t maxHttpBodyBytes = 64 * 1024;
    // Messages a client sends under this id (the actor the hub's owner
    // hosts) are dropped: nobody else may speak for it. Empty: none.
    std::string hostedActorId;
    // Answer() reaches one client at most once per this.
    std::chrono::milliseconds answerInterval{500};
    // Lines a minute about refused requests and connections: a flood of
    // them must not fill the log (the next line says how many were held back).
    std::size_t refusalLinesPerMinute = 5;
    // Names the server answers to besides localhost and IP addresses, and
    // web pages (origins) allowed to connect besides its own.
    std::vector<std::string> hostNames;
    std::vector<std::string> allowOrigins;
    // The loop's thread (when the hub has a loop of its own) gives way to
    // the bridge's.
    bool belowNormalPriority = true;
};

// The WebSocket server of the bus: every JSON object a client sends goes
// unchanged to every other client, never back to its sender. It holds on a
// network: a sender is read only as fast as the others read, a client is
// cut only when its own socket stops taking data, connections and queued
// bytes are bounded, and a failing accept backs off. Plain HTTP requests go
// to the http handler. Every request, HTTP or WebSocket, passes the request
// guard first. All network work and every handler run on the loop's thread;
// the other calls only queue work for it.
class FrpHub {
public:
    struct Handlers {
        // What a client that has just connected is sent first.
        std::function<std::vector<std::string>()> greeting;
        // Every message a client sent, after it was forwarded: which client
        // (for Answer), what it is, its text.
        std::function<void(std::uint64_t client, const FrpInbound& inbound,
                           const std::string& text)>
            message;
        // The number of connected clients, when it changes.
        std::function<void(int)> clients;
        // Every plain HTTP request (not a WebSocket upgrade), whatever its
        // method; a HEAD request reaches it as a GET, and its answer goes out
        // without the body. Unset: 404.
        std::function<HttpResponse(const HttpRequest&)> http;
    };

    // With a loop of its own, started and stopped with the hub.
    FrpHub(FrpHubOptions options, Handlers handlers);
    // On a loop the owner starts first and stops after the hub's Stop.
    FrpHub(FrpLoop& loop, FrpHubOptions options, Handlers handlers);
    ~FrpHub();  // Stop({})
    FrpHub(const FrpHub&) = delete;
    FrpHub& operator=(const FrpHub&) = delete;

    // Binds and starts accepting. False, with what failed in error (and
    // whether another program holds the port in addressInUse), when the
    // address cannot be listened on.
    bool Start(std::string& error, bool* addressInUse = nullptr);
    // The bound port (0 before Start).
    std::uint16_t Port() const;
    // Started and not yet stopped (the thread that starts and stops it).
    bool Running() const;

    // Any thread: sends to every client, in order; at once on the loop.
    void Publish(std::vector<std::string> messages);
    // Loop thread: sends to one client, unless it was answered less than
    // answerInterval ago.
    void Answer(std::uint64_t client, const std::vector<std::string>& messages);
    // Sends last to every client, closes every connection, waits for the
    // closes at most closeWait (and stops the hub's own loop). Later calls
    // do nothing. Never on the loop's thread.
    void Stop(std::vector<std::string> last);
    // The same in two steps, so that an owner closing several links waits
    // for all of them at once: the goodbye and the closes go out ...
    void BeginStop(std::vector<std::string> last);
    // ... and this waits until every client has gone, at most until the
    // deadline.
    void WaitStopped(std::chrono::steady_clock::time_point deadline);

    // Any thread: the most bytes that have waited for any one client at
    // once since the start (what the bounds hold it to; for benchmarks).
    std::size_t PeakQueuedBytes() const;

    // Sockets the hub holds at most under a descriptor limit (0: none).
    static std::size_t SocketBudget(std::size_t descriptorLimit, std::size_t reserve,
                                    int maxClients, int spareSockets);

private:
    struct Impl;
    std::unique_ptr<FrpLoop> m_ownLoop;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sevrin
