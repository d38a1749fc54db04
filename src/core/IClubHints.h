#pragma once

#include <optional>

#include "records/ClubInHand.h"

namespace sevrin {

// Where the bridge asks, at every ball, for the club in hand when no GSPro
// output names one (see ClubSources).
class IClubHints {
public:
    virtual ~IClubHints() = default;
    // Any thread; quick, and never calls back into the bridge.
    // The golfer.turn another actor on the bus publishes; nothing: none.
    virtual std::optional<ClubInHand> BusTurn() const = 0;
    // The club the golfer picked in the page or the window.
    virtual ClubInHand Picked() const = 0;
};

}  // namespace sevrin
