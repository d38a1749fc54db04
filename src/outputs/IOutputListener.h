#pragma once

#include <cstdint>

#include "senders/SenderStatus.h"

namespace sevrin {

// What an output did with a shot record, or with a ball its sender held.
struct OutputResult {
    enum class What {
        Ball,     // a ball record went to the sender
        Club,     // a club record went to the sender: nothing of its shot is held after it
        Late,     // a ball the sender held went out alone meanwhile
        Stopped,  // the record was still queued when the output stopped: never sent
    };
    std::uint64_t output = 0;  // the output's id
    std::uint64_t shot = 0;
    What what = What::Ball;
    // The program was connected when the record was taken (Stopped: at the stop).
    bool connectedBefore = false;
    // The output was stopping: a message the sender dropped was dropped for that.
    bool stopping = false;
    // What went out for it meanwhile (Stopped: nothing).
    SenderTraffic traffic;
};

// Told by each output, from its worker (and, for changes, its sender's
// threads). An implementation holds no lock of the output's while it runs.
class IOutputListener {
public:
    virtual ~IOutputListener() = default;

    // In the order the output worked the records off.
    virtual void OnOutputResult(const OutputResult& result) = 0;
    // The output has stopped: every record handed to it has been told.
    virtual void OnOutputStopped(std::uint64_t output) = 0;
    // What its status shows changed (the link, what its program said).
    virtual void OnOutputChanged() = 0;
};

}  // namespace sevrin
