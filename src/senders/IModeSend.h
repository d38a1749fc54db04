#pragma once

#include <functional>

#include "records/BallData.h"
#include "records/ClubData.h"
#include "senders/SenderStatus.h"

namespace sevrin {

// What the bridge tells the simulator, whatever simulator it is. None of the
// operations reports a failure: a message that cannot go out is dropped.
class IModeSend {
public:
    virtual ~IModeSend() = default;

    virtual void SendHeartbeat() = 0;
    virtual void SendReady(bool ready) = 0;
    virtual void SendBallData(BallData data) = 0;
    virtual void SendClubData(ClubData data) = 0;

    // Ends the simulator connection for good and wakes a send blocked on a
    // simulator that stopped reading, so that the owner can stop the threads
    // that call in here. Later messages are dropped. Destruction follows.
    virtual void Stop() {}

    // What the sender knows of its simulator (any thread).
    virtual SenderStatus Status() const { return {}; }
    virtual SenderTraffic Traffic() const {
        const SenderStatus status = Status();
        return {status.connected, status.messagesSent, status.messagesDropped, 0, 0};
    }
    // What went out for a held ball since the previous call: a ball whose
    // club did not come in time goes alone, on the sender's own thread when
    // its wait ends, or when the next ball comes.
    virtual SenderTraffic TakeLateBallTraffic() { return {}; }
    // Told when Status changes, from the sender's threads or the caller's.
    // Once a replacing call returns, the old handler is not running.
    virtual void SetChangeHandler(std::function<void()>) {}
};

}  // namespace sevrin
