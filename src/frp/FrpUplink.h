#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/FrpUrl.h"
#include "frp/FrpInbound.h"

namespace sevrin {

class FrpLoop;

struct FrpUplinkOptions {
    FrpUrl url;
    // After a failed attempt or a lost link the next attempt waits this
    // long, doubling up to mostRetry; an open link starts it over.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds mostRetry{15000};
    // An attempt that has not connected and finished its handshake by then
    // has failed.
    std::chrono::milliseconds connectTimeout{5000};
    // Bytes waiting to go to the hub; a hub that lets more pile up is not
    // reading, and the link is made anew.
    std::size_t maxQueuedBytes = 1024 * 1024;
    // What the system may hold for the hub beyond that: kept small, so that
    // a hub that stops reading shows soon. 0: the system's own size.
    int socketSendBuffer = 64 * 1024;
    std::size_t maxFrameBytes = 256 * 1024;
    // Answer() reaches the hub at most once per this.
    std::chrono::milliseconds answerInterval{500};
    // Messages the hub passes on under this id (the bridge's own) are
    // someone else speaking for the bridge: dropped.
    std::string hostedActorId;
};

// The bridge as a client of another hub (a venue's, or another FRP
// program's): it dials the hub, says who it is on every connect, passes on
// what it is given to publish, hands what the hub sends to its owner, and
// dials again after a loss. Everything runs on the loop's thread; the
// state may be read from any thread.
class FrpUplink {
public:
    enum class State { Connecting, Connected, Waiting };

    struct Handlers {
        // Sent first on every new connection.
        std::function<std::vector<std::string>()> greeting;
        // Every message the hub passed on.
        std::function<void(const FrpInbound& inbound, const std::string& text)> message;
        // The state changed.
        std::function<void()> changed;
    };

    FrpUplink(FrpLoop& loop, FrpUplinkOptions options, Handlers handlers);
    ~FrpUplink();  // after the loop has stopped
    FrpUplink(const FrpUplink&) = delete;
    FrpUplink& operator=(const FrpUplink&) = delete;

    // Any thread: the first attempt.
    void Start();
    // Loop thread: sends while connected; dropped otherwise (the bus never
    // replays what a participant missed).
    void Publish(const std::vector<std::string>& messages);
    // Loop thread: the same, at most once per answerInterval.
    void Answer(const std::vector<std::string>& messages);
    // Any thread but the loop's: the goodbye and the close go out ...
    void BeginStop(std::vector<std::string> last);
    // ... and this waits for the hub's answer at most until the deadline.
    void WaitStopped(std::chrono::steady_clock::time_point deadline);

    // Any thread.
    State CurrentState() const;
    // What the window shows: "connected", "connecting", or why not and when
    // the next attempt is.
    std::string StateText() const;
    std::string Url() const { return m_url; }

private:
    struct Impl;
    const std::string m_url;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sevrin
