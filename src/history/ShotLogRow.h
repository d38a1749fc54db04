#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "records/BallData.h"
#include "records/ClubData.h"

namespace sevrin {

// One shot as the shot log's writer takes it: the device's records in the
// bridge's units (ball speed mph, club speed km/h, carry metres) and what
// became of the shot, in the words of the log's cells.
struct ShotLogRow {
    std::chrono::system_clock::time_point time;  // when its first record arrived
    bool hasBall = false;
    BallData ball;  // ball.shotId: the device's own id
    bool hasClub = false;
    ClubData club;
    std::string simulator;  // the first output's program
    bool delivered = false;  // the first output took it, or it went out whole
    bool test = false;
    std::int64_t numberSent = 0;  // the number the simulator got
    std::string delivery;         // one of ShotLogColumns' delivery words
    std::string outputs;          // "GSPro: accepted; Coach PC: not sent"
    // The club in hand when the shot came: a club code, or the simulator's
    // own text when it names no code; empty when nobody said.
    std::string clubInHand;
    std::string handed;  // "rh", "lh"; empty when nobody said
};

}  // namespace sevrin
