#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace sevrin {

// The values of a shot-log row that the history reads back, in the device's
// units (speeds km/h, carry metres, angles degrees as the device gives them,
// spins rpm).
enum class ShotValue : int {
    BallSpeedKmh,
    LaunchAngle,
    Direction,  // horizontal launch direction, positive right of the target
    TotalSpin,
    SideSpin,
    BackSpin,
    CarryM,
    ClubSpeedKmh,
    Smash,
    FaceToTarget,  // the device's sign: positive left of the target
    FaceToPath,
    ClubPath,
    AttackAngle,
    Lie,
    Loft,
    CloseRate,
    ImpactX,
    ImpactY,
    Count
};

// What became of a shot, as the "delivery" cell says; Unknown in files begun
// before that column.
enum class ShotDelivery : std::uint8_t { Unknown, Pending, Accepted, Written, Refused, NotSent };

// One row of the shot log read back. Compact, since a log holds every shot
// since the first day: the values are kept in hundredths, exactly as the
// writer rounds them.
struct ShotRecord {
    static constexpr std::int32_t kMissing = std::numeric_limits<std::int32_t>::min();
    static constexpr int kValues = static_cast<int>(ShotValue::Count);

    std::int64_t localMs = 0;  // the time cell (see ShotTime)
    std::int64_t utcMs = 0;    // the same moment, since the epoch
    std::int64_t shot = -1;    // the device's shot id; -1: none
    std::int64_t number = -1;  // the number the simulator was sent; -1: none
    std::int32_t hundredths[kValues];
    std::uint32_t line = 0;  // where the row starts in the file, from 1
    ShotDelivery delivery = ShotDelivery::Unknown;
    bool delivered = false;
    bool test = false;
    char club[3] = {0, 0, 0};  // a club code, or empty
    char handed = 0;           // 'r', 'l', or 0: not known

    ShotRecord() {
        for (std::int32_t& value : hundredths) value = kMissing;
    }
    bool Has(ShotValue value) const {
        return hundredths[static_cast<int>(value)] != kMissing;
    }
    // NaN when the cell was empty.
    double Value(ShotValue value) const {
        const std::int32_t h = hundredths[static_cast<int>(value)];
        return h == kMissing ? std::numeric_limits<double>::quiet_NaN() : h / 100.0;
    }
    std::string Club() const { return std::string(club); }
    // Names the row for the hidden-shot list: its time cell and its number
    // ("2026-03-14 09:26:53.045#7"). The log is never rewritten, so the name
    // stays with its row.
    std::string Id() const;
};

}  // namespace sevrin
