#pragma once

#include <optional>
#include <vector>

#include "outputs/Output.h"
#include "records/ClubInHand.h"

namespace sevrin {

// Where a shot's club and the golfer's hand come from, each taken from the
// first that names it: GSPro's player reply (the first GSPro output that
// reports one), then the golfer.turn of another actor on the bus, then what
// the golfer picked in the page or the window. Pure.
class ClubSources {
public:
    // GSPro's player as codes: its club mapped (a club that maps to no code
    // kept as it came), "RH"/"LH" as "rh"/"lh". Empty when no GSPro output
    // has named a player.
    static ClubInHand FromGspro(const std::vector<OutputState>& outputs);
    static ClubInHand Choose(const ClubInHand& gspro, const std::optional<ClubInHand>& bus,
                             const ClubInHand& picked);
};

}  // namespace sevrin
