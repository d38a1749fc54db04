#include "frp/FrpInbound.h"

#include <nlohmann/json.hpp>

namespace sevrin {
namespace {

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

bool FrpInbound::IsClubCode(const std::string& code) {
    static const char* const kNamed[] = {"DR", "MD", "PW", "GW", "SW", "LW", "PT"};
    for (const char* named : kNamed) {
        if (code == named) return true;
    }
    // 2W-9W, 1H-9H, 1I-9I.
    if (code.size() != 2) return false;
    const char digit = code[0];
    const char kind = code[1];
    if (kind == 'W') return digit >= '2' && digit <= '9';
    return (kind == 'H' || kind == 'I') && digit >= '1' && digit <= '9';
}

std::optional<FrpTurnHints> FrpInbound::ReadTurn(const std::string& payload) {
    const nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
    if (!message.is_object() || message.contains("removed")) return std::nullopt;
    FrpTurnHints hints;
    const std::string club = StringMember(message, "club");
    if (IsClubCode(club)) hints.club = club;
    const std::string hand = StringMember(message, "handedness");
    if (hand == "rh" || hand == "lh") hints.handedness = hand;
    return hints;
}

}  // namespace sevrin
