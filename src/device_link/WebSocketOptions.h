#pragma once

#include <cstdint>

namespace sevrin {

struct WebSocketOptions {
    // Period of the connecting thread: an attempt per period while no
    // connection is open.
    int32_t attemptPeriodMs = 2000;
    // How long destruction lets an open connection finish its going-away
    // close before the event loop is stopped. A device on the LAN answers in
    // a few milliseconds; one that does not answer is simply dropped.
    int32_t closeWaitMs = 100;
};

}  // namespace sevrin
