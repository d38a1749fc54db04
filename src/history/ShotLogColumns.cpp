/*
 * Holds the one column order that Named uses to extend a file's header with the columns it lacks.
 */
#include "history/ShotLogColumns.h"

#include <algorithm>

namespace sevrin {

using C = ShotLogColumns;

const std::vector<std::string>& ShotLogColumns::All() {
    static const std::vector<std::string> kAll = {
        C::kTime,         C::kShot,         C::kSimulator,    C::kDelivered,    C::kTest,
        C::kBallSpeedMph, C::kBallSpeedKmh, C::kLaunchAngle,  C::kDirection,    C::kTotalSpin,
        C::kSideSpin,     C::kBackSpin,     C::kCarryM,       C::kCarryYd,      C::kClubSpeedKmh,
        C::kClubSpeedMph, C::kSmash,        C::kFaceToTarget, C::kFaceToPath,   C::kClubPath,
        C::kAttackAngle,  C::kLie,          C::kLoft,         C::kCloseRate,    C::kImpactX,
        C::kImpactY,      C::kNumberSent,   C::kDelivery,     C::kOutputs,      C::kClub,
        C::kHanded,
    };
    return kAll;
}

std::vector<std::string> ShotLogColumns::Named(std::vector<std::string> names) {
    // With the mark left on, the first name would equal no known column.
    if (!names.empty() && names[0].compare(0, 3, "\xEF\xBB\xBF") == 0) names[0].erase(0, 3);
    const std::vector<std::string>& all = All();
    // Finds the header's last name in the full order; if it is not a known column, nothing is
    // added.
    for (std::size_t i = 0; i < all.size() && !names.empty(); ++i) {
        if (all[i] != names.back()) continue;
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            // A header ending in "outputs" gains "club" and "handed", but if "club" was moved
            // further forward it is found here and only "handed" is added.
            if (std::find(names.begin(), names.end(), all[j]) == names.end()) {
                names.push_back(all[j]);
            }
        }
        break;
    }
    return names;
}

}  // namespace sevrin
