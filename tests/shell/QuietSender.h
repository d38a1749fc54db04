#pragma once

#include "senders/IModeSend.h"

namespace sevrin::test {

// A simulator that accepts everything: the shell tests watch the device side
// and must not reach for a real simulator port.
class QuietSender : public IModeSend {
public:
    void SendHeartbeat() override {}
    void SendReady(bool) override {}
    void SendBallData(BallData) override {}
    void SendClubData(ClubData) override {}
};

}  // namespace sevrin::test
