#include "history/ShotLogColumns.h"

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

const std::vector<std::string>& ShotLogColumns::Written() {
    static const std::vector<std::string> kWrittenNow = [] {
        std::vector<std::string> names;
        for (const std::string& name : All()) {
            names.push_back(name);
            if (name == kOutputs) break;
        }
        return names;
    }();
    return kWrittenNow;
}

}  // namespace sevrin
