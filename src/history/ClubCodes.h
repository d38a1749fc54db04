#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sevrin {

// The Flight Relay Protocol's club codes (DR, MD, 2W-9W, 1H-9H, 1I-9I, PW,
// GW, SW, LW, PT) and GSPro's spellings of them.
class ClubCodes {
public:
    // Exactly one of the codes: they are case-sensitive, and an unknown code
    // counts as no club.
    static bool IsCode(std::string_view code);
    // GSPro's "Player.Club" as a code: letter first ("W3", "H4", "I7") or
    // number first ("3W", "5I"), in either case; a code that maps to none
    // comes back as it came.
    static std::string FromGspro(std::string_view club);
    // Where the club goes in a bag, from the driver to the putter (0..);
    // kNotInBag for no code.
    static int BagOrder(std::string_view code);
    static constexpr int kNotInBag = 1000;
    // Every code, in bag order.
    static const std::vector<std::string>& Bag();
    // For people, as the page says it ("Driver", "7 iron"); "No club" for
    // an empty code, the text itself for one that is no code.
    static std::string Name(std::string_view code);
};

}  // namespace sevrin
