#pragma once

#include <string>
#include <vector>

namespace sevrin {

// The shot log's column names, written once for the writer and the reader.
// Columns are only ever added at the end, so a file begun by an earlier
// version keeps its header and its rows gain the new cells at the end: the
// reader names cells past a file's header by this order.
struct ShotLogColumns {
    static constexpr const char* kTime = "time";
    static constexpr const char* kShot = "shot";
    static constexpr const char* kSimulator = "simulator";
    static constexpr const char* kDelivered = "delivered";
    static constexpr const char* kTest = "test";
    static constexpr const char* kBallSpeedMph = "ball speed (mph)";
    static constexpr const char* kBallSpeedKmh = "ball speed (km/h)";
    static constexpr const char* kLaunchAngle = "launch angle (deg)";
    static constexpr const char* kDirection = "direction (deg)";
    static constexpr const char* kTotalSpin = "total spin (rpm)";
    static constexpr const char* kSideSpin = "side spin (rpm)";
    static constexpr const char* kBackSpin = "back spin (rpm)";
    static constexpr const char* kCarryM = "carry (m)";
    static constexpr const char* kCarryYd = "carry (yd)";
    static constexpr const char* kClubSpeedKmh = "club speed (km/h)";
    static constexpr const char* kClubSpeedMph = "club speed (mph)";
    static constexpr const char* kSmash = "smash";
    static constexpr const char* kFaceToTarget = "face to target (deg)";
    static constexpr const char* kFaceToPath = "face to path (deg)";
    static constexpr const char* kClubPath = "club path (deg)";
    static constexpr const char* kAttackAngle = "attack angle (deg)";
    static constexpr const char* kLie = "lie (deg)";
    static constexpr const char* kLoft = "loft (deg)";
    static constexpr const char* kCloseRate = "close rate";
    static constexpr const char* kImpactX = "impact x (mm)";
    static constexpr const char* kImpactY = "impact y (mm)";
    static constexpr const char* kNumberSent = "number sent";
    static constexpr const char* kDelivery = "delivery";
    static constexpr const char* kOutputs = "outputs";
    static constexpr const char* kClub = "club";
    static constexpr const char* kHanded = "handed";

    // The cells of the yes/no columns and of "delivery".
    static constexpr const char* kYes = "yes";
    static constexpr const char* kNo = "no";
    static constexpr const char* kPending = "pending";
    static constexpr const char* kAccepted = "accepted";
    static constexpr const char* kWritten = "written";
    static constexpr const char* kRefused = "refused";
    static constexpr const char* kNotSent = "not sent";

    // Every column any version writes, in the order they were added; today's
    // writer puts all of them in a new file's header.
    static const std::vector<std::string>& All();
    // What a file's cells are called, given its header's names: those (a
    // spreadsheet's byte-order mark dropped from the first), then the columns
    // added after its last one that it lacks. The writer fills a row in this
    // order and the reader names the row's cells by it, so that an old
    // file's rows gain the new cells at the end and a file a spreadsheet
    // saved with its columns moved still reads right.
    static std::vector<std::string> Named(std::vector<std::string> header);
};

}  // namespace sevrin
