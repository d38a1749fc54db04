/*
 * Settles club and hand separately, so one answer may mix sources: FromGspro reduces the outputs'
 * states to one candidate, which Choose ranks above the bus and the pick.
 */
#include "core/ClubSources.h"

#include "history/ClubCodes.h"

namespace sevrin {
namespace {

// Any other spelling, "Rh" included, gives empty, so Choose moves on to the next source.
std::string Hand(const std::string& gspro) {
    if (gspro == "RH" || gspro == "rh") return "rh";
    if (gspro == "LH" || gspro == "lh") return "lh";
    return {};
}

const std::string& First(const std::string& a, const std::string& b, const std::string& c) {
    return !a.empty() ? a : !b.empty() ? b : c;
}

}  // namespace

ClubInHand ClubSources::FromGspro(const std::vector<OutputState>& outputs) {
    for (const OutputState& output : outputs) {
        if (output.kind != kSenderGSpro || !output.sender.gspro) continue;
        const GSproState& gspro = *output.sender.gspro;
        ClubInHand inHand{ClubCodes::FromGspro(gspro.club), Hand(gspro.handed)};
        // Either half ends the search: an output naming only the hand hides a later output's club.
        if (!inHand.club.empty() || !inHand.handed.empty()) return inHand;
    }
    return {};
}

ClubInHand ClubSources::Choose(const ClubInHand& gspro, const std::optional<ClubInHand>& bus,
                               const ClubInHand& picked) {
    const ClubInHand none;
    const ClubInHand& turn = bus ? *bus : none;
    return {First(gspro.club, turn.club, picked.club),
            First(gspro.handed, turn.handed, picked.handed)};
}

}  // namespace sevrin
