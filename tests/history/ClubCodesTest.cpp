/*
 * Checks three rules about club names: how incoming spellings become two-character codes, which
 * strings count as codes, and how codes sort. Both tests walk literal tables without shared state,
 * and a failure prints the entry at fault.
 */
#include <gtest/gtest.h>

#include "history/ClubCodes.h"

namespace sevrin {
namespace {

// A wood, hybrid or iron may come letter first or digit first and in either case, so w5 gives 5W.
// W1 stays as it is because 1W is no code, which the next test confirms.
TEST(ClubCodesTest, GsprosSpellingsBecomeCodesAndOthersStayAsTheyCame) {
    const struct {
        const char* gspro;
        const char* code;
    } cases[] = {
        {"DR", "DR"}, {"W2", "2W"}, {"W7", "7W"}, {"3W", "3W"}, {"w5", "5W"}, {"H2", "2H"},
        {"H7", "7H"}, {"4h", "4H"}, {"I1", "1I"}, {"I9", "9I"}, {"5I", "5I"}, {"i7", "7I"},
        {"PW", "PW"}, {"GW", "GW"}, {"SW", "SW"}, {"LW", "LW"}, {"PT", "PT"}, {"pt", "PT"},
        {"MD", "MD"},
        // No code: kept as it came.
        {"W1", "W1"}, {"AW", "AW"}, {"I10", "I10"}, {"", ""}, {"Driver", "Driver"},
        {"<b>", "<b>"}, {"WI", "WI"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClubCodes::FromGspro(c.gspro), c.code) << c.gspro;
}

TEST(ClubCodesTest, OnlyTheExactCodesAreClubsInBagOrder) {
    for (const char* code : {"DR", "MD", "2W", "9W", "1H", "9H", "1I", "9I", "PW", "GW", "SW",
                             "LW", "PT"}) {
        EXPECT_TRUE(ClubCodes::IsCode(code)) << code;
    }
    for (const char* code : {"", "dr", "7i", "1W", "10I", "0H", "W3", "7I ", "XX"}) {
        EXPECT_FALSE(ClubCodes::IsCode(code)) << code;
        EXPECT_EQ(ClubCodes::BagOrder(code), ClubCodes::kNotInBag) << code;
    }
    const char* const bag[] = {"DR", "MD", "3W", "9W", "1H", "5H", "1I", "7I", "9I",
                               "PW", "GW", "SW", "LW", "PT"};
    // Comparing neighbours strictly is enough: the order is transitive, so the whole list is then
    // sorted without ties.
    for (std::size_t i = 1; i < std::size(bag); ++i) {
        EXPECT_LT(ClubCodes::BagOrder(bag[i - 1]), ClubCodes::BagOrder(bag[i])) << bag[i];
    }
}

}  // namespace
}  // namespace sevrin
