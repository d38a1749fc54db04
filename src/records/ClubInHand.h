#pragma once

#include <string>

namespace sevrin {

// The club the golfer holds and which way they swing, as far as anyone said.
struct ClubInHand {
    // A club code (DR, 7I, PT...), or a simulator's own text when it names
    // none of them; empty when nobody said.
    std::string club;
    std::string handed;  // "rh" or "lh"; empty when nobody said

    bool operator==(const ClubInHand& other) const {
        return club == other.club && handed == other.handed;
    }
    bool operator!=(const ClubInHand& other) const { return !(*this == other); }
};

}  // namespace sevrin
