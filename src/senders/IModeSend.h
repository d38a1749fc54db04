#pragma once

#include "core/BallData.h"
#include "core/ClubData.h"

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
};

}  // namespace sevrin
