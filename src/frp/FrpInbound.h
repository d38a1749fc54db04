#pragma once

#include <optional>
#include <string>

namespace sevrin {

// What a golfer.turn says of the next shot, as a launch monitor reads it.
struct FrpTurnHints {
    std::string club;        // a club code of the protocol; empty: none given
    std::string handedness;  // "rh" or "lh"; empty: none given
};

// What another actor's bus.actor says of it, as far as the session role goes.
struct FrpActorNotice {
    bool removed = false;
    bool session = false;  // it lists the session role
    double heartbeat = 0;  // the interval it states; 0 when it states none
};

// A golfer.select: the fields it changes.
struct FrpSelect {
    // False for a command with bad fields (answered bad_request).
    bool valid = false;
    std::string ref;  // empty: none given, so no answer can name it
    std::optional<std::string> club;  // present: the new club, empty for none
    std::optional<std::string> handedness;
    std::optional<std::string> mode;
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
    // Nothing when it is no JSON object.
    static std::optional<FrpActorNotice> ReadActor(const std::string& payload);
    // A club must be a code or null, a hand "rh" or "lh", a mode one of the
    // protocol's three; the ref a non-empty string.
    static FrpSelect ReadSelect(const std::string& payload);
};

}  // namespace sevrin
