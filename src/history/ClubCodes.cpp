/*
 * Looks up, orders and names the club codes, all from the one table kBag. A code's position there
 * is its rank, and a missing position is what makes a text no code. FromGspro turns the other
 * spelling into a code before the lookup.
 */
#include "history/ClubCodes.h"

#include <iterator>

namespace sevrin {
namespace {

// The order is the sort order of the bag, and Name relies on each entry having two characters.
const char* const kBag[] = {
    "DR", "MD", "2W", "3W", "4W", "5W", "6W", "7W", "8W", "9W", "1H", "2H", "3H",
    "4H", "5H", "6H", "7H", "8H", "9H", "1I", "2I", "3I", "4I", "5I", "6I", "7I",
    "8I", "9I", "PW", "GW", "SW", "LW", "PT",
};

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

int ClubCodes::BagOrder(std::string_view code) {
    int index = 0;
    for (const char* club : kBag) {
        if (code == club) return index;
        ++index;
    }
    return kNotInBag;
}

bool ClubCodes::IsCode(std::string_view code) {
    return BagOrder(code) != kNotInBag;
}

const std::vector<std::string>& ClubCodes::Bag() {
    static const std::vector<std::string> kCodes(std::begin(kBag), std::end(kBag));
    return kCodes;
}

std::string ClubCodes::Name(std::string_view code) {
    static const struct {
        const char* code;
        const char* name;
    } kNamed[] = {
        {"DR", "Driver"},    {"MD", "Mini driver"}, {"PW", "Pitching wedge"}, {"GW", "Gap wedge"},
        {"SW", "Sand wedge"}, {"LW", "Lob wedge"},  {"PT", "Putter"},
    };
    if (code.empty()) return "No club";
    if (!IsCode(code)) return std::string(code);
    for (const auto& named : kNamed) {
        if (code == named.code) return named.name;
    }
    // The named clubs were handled above, so only number codes remain: "7I" gives "7 iron".
    const char* kind = code[1] == 'W' ? "wood" : code[1] == 'H' ? "hybrid" : "iron";
    return std::string(1, code[0]) + " " + kind;
}

std::string ClubCodes::FromGspro(std::string_view club) {
    if (club.size() == 2) {
        std::string code = {Upper(club[0]), Upper(club[1])};
        // Letter first: the kind after the number, as the codes have it.
        if (code[0] == 'W' || code[0] == 'H' || code[0] == 'I') std::swap(code[0], code[1]);
        if (IsCode(code)) return code;
    }
    return std::string(club);
}

}  // namespace sevrin
