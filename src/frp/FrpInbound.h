#pragma once

#include <optional>
#include <string>

namespace sevrin {

// What a golfer.turn says of the next shot, as a launch monitor reads it.
struct FrpTurnHints {
    std::string club;        // a club code of the protocol; empty: none given
    std::string handedness;  // "rh" or "lh"; empty: none given
};

// One frame that reached the bus from outside (a client of the hub, or a hub
// the bridge dialled), as the hub judges it before passing it on. Pure: the
// hub's whole reading of what arrives.
struct FrpInbound {
    bool valid = false;  // a text frame holding a JSON object with a string "kind"
    std::string kind;
    std::string from;  // the sender's actor id; empty when missing or not a string

    static FrpInbound Read(bool text, const std::string& payload);
    // The hints of a golfer.turn; nothing when it removes the turn or is no
    // JSON object. An unknown club or hand is no hint, as the protocol says.
    static std::optional<FrpTurnHints> ReadTurn(const std::string& payload);
    static bool IsClubCode(const std::string& code);
};

}  // namespace sevrin
