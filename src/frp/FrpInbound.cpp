/*
 * Turns the text of one incoming frame into small plain structs, so that no JSON value leaves
 * these functions. Read checks the envelope; the other readers each parse the payload again from
 * its text, and no state is kept between calls. Parsing runs with exceptions off: malformed text
 * becomes a discarded value, which is no object and so ends in the same early return as an array
 * or a number.
 */
#include "frp/FrpInbound.h"

#include <nlohmann/json.hpp>

#include "history/ClubCodes.h"

namespace sevrin {
namespace {

// A member of another type reads like a missing one. The type is tested first because get would
// throw on a mismatch.
std::string StringMember(const nlohmann::json& message, const char* name) {
    const auto found = message.find(name);
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

FrpInbound FrpInbound::Read(bool text, const std::string& payload) {
    FrpInbound inbound;
    if (!text) return inbound;
    const nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
    if (!parsed.is_object()) return inbound;
    const auto kind = parsed.find("kind");
    if (kind == parsed.end() || !kind->is_string()) return inbound;
    inbound.valid = true;
    inbound.kind = kind->get<std::string>();
    inbound.from = StringMember(parsed, "from");
    return inbound;
}

std::optional<FrpTurnHints> FrpInbound::ReadTurn(const std::string& payload) {
    const nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
    // The presence of "removed" is enough here, whatever its value; ReadActor looks at the value.
    if (!message.is_object() || message.contains("removed")) return std::nullopt;
    FrpTurnHints hints;
    const std::string club = StringMember(message, "club");
    if (ClubCodes::IsCode(club)) hints.club = club;
    const std::string hand = StringMember(message, "handedness");
    if (hand == "rh" || hand == "lh") hints.handedness = hand;
    return hints;
}

std::optional<FrpActorNotice> FrpInbound::ReadActor(const std::string& payload) {
    const nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    FrpActorNotice notice;
    const auto removed = message.find("removed");
    notice.removed = removed != message.end() && removed->is_boolean() && removed->get<bool>();
    const auto roles = message.find("roles");
    if (roles != message.end() && roles->is_array()) {
        for (const nlohmann::json& role : *roles) {
            // Once true it stays true, whatever roles follow; entries that are not strings are
            // passed over.
            notice.session = notice.session || (role.is_string() && role == "session");
        }
    }
    const auto heartbeat = message.find("heartbeat");
    if (heartbeat != message.end() && heartbeat->is_number()) {
        notice.heartbeat = heartbeat->get<double>();
    }
    return notice;
}

FrpSelect FrpInbound::ReadSelect(const std::string& payload) {
    FrpSelect select;
    const nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
    if (!message.is_object()) return select;
    select.ref = StringMember(message, "ref");
    // Faults are gathered instead of returning at the first, so ref and the good fields are filled
    // in even when valid ends up false. With ref "a1", handedness "lh" and an unknown mode, the
    // result holds "a1" and "lh", no mode, and valid false.
    bool good = !select.ref.empty();
    const auto club = message.find("club");
    if (club != message.end()) {
        if (club->is_null()) {
            // Null sets an empty string, which takes the club away; a missing member leaves the
            // optional unset, which changes nothing.
            select.club = std::string();
        } else if (club->is_string() && ClubCodes::IsCode(club->get<std::string>())) {
            select.club = club->get<std::string>();
        } else {
            good = false;
        }
    }
    const auto hand = message.find("handedness");
    if (hand != message.end()) {
        if (hand->is_string() && (*hand == "rh" || *hand == "lh")) {
            select.handedness = hand->get<std::string>();
        } else {
            good = false;
        }
    }
    const auto mode = message.find("mode");
    if (mode != message.end()) {
        if (mode->is_string() && (*mode == "full" || *mode == "chipping" || *mode == "putting")) {
            select.mode = mode->get<std::string>();
        } else {
            good = false;
        }
    }
    select.valid = good;
    return select;
}

}  // namespace sevrin
