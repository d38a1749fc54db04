#pragma once

#include <cstdint>

#include "records/BallData.h"
#include "records/ClubData.h"

namespace sevrin {

// One device message on its way to one output.
struct OutputMessage {
    enum class Kind { Heartbeat, Ready, Ball, Club };

    Kind kind = Kind::Heartbeat;
    bool ready = false;  // Ready
    BallData ball;       // Ball, numbered as every output gets it
    ClubData club;       // Club
    // The shot a ball or club belongs to (the bridge's own count of shots).
    std::uint64_t shot = 0;

    bool IsShotRecord() const { return kind == Kind::Ball || kind == Kind::Club; }

    static OutputMessage Heartbeat() { return {}; }
    static OutputMessage Ready(bool ready) {
        OutputMessage m;
        m.kind = Kind::Ready;
        m.ready = ready;
        return m;
    }
    static OutputMessage Ball(const BallData& ball, std::uint64_t shot) {
        OutputMessage m;
        m.kind = Kind::Ball;
        m.ball = ball;
        m.shot = shot;
        return m;
    }
    static OutputMessage Club(const ClubData& club, std::uint64_t shot) {
        OutputMessage m;
        m.kind = Kind::Club;
        m.club = club;
        m.shot = shot;
        return m;
    }
};

}  // namespace sevrin
