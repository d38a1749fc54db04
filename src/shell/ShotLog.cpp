#include "shell/ShotLog.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "config/SenderKind.h"
#include "history/CsvFormat.h"
#include "history/ShotLogColumns.h"
#include "history/ShotTime.h"
#include "platform/FileAccess.h"

namespace sevrin {
namespace fs = std::filesystem;

namespace {

// The bridge's own mph divisor (the senders use it too), so that the km/h
// column gives back what the device measured.
constexpr double kKmhPerMph = 1.61;
constexpr double kMetresPerYard = 0.9144;

using C = ShotLogColumns;
using F = CsvFormat;

enum class Record { Ball, Club };

// One number column: its header, the record it comes from, its decimals and
// its value.
struct NumberColumn {
    const char* name;
    Record record;
    int decimals;
    double (*value)(const ShotReport&);
};

double D(float value) {
    return static_cast<double>(value);
}

const NumberColumn kNumberColumns[] = {
    {C::kBallSpeedMph, Record::Ball, 2, [](const ShotReport& s) { return D(s.ball.speed); }},
    {C::kBallSpeedKmh, Record::Ball, 2,
     [](const ShotReport& s) { return D(s.ball.speed) * kKmhPerMph; }},
    {C::kLaunchAngle, Record::Ball, 2,
     [](const ShotReport& s) { return D(s.ball.launchAngle); }},
    {C::kDirection, Record::Ball, 2, [](const ShotReport& s) { return D(s.ball.azimuth); }},
    {C::kTotalSpin, Record::Ball, 0, [](const ShotReport& s) { return D(s.ball.totalSpin); }},
    {C::kSideSpin, Record::Ball, 0, [](const ShotReport& s) { return D(s.ball.sideSpin); }},
    {C::kBackSpin, Record::Ball, 0, [](const ShotReport& s) { return D(s.ball.backSpin); }},
    {C::kCarryM, Record::Ball, 2, [](const ShotReport& s) { return D(s.ball.carry); }},
    {C::kCarryYd, Record::Ball, 2,
     [](const ShotReport& s) { return D(s.ball.carry) / kMetresPerYard; }},
    {C::kClubSpeedKmh, Record::Club, 2, [](const ShotReport& s) { return D(s.club.speed); }},
    {C::kClubSpeedMph, Record::Club, 2,
     [](const ShotReport& s) { return D(s.club.speed) / kKmhPerMph; }},
    {C::kSmash, Record::Club, 2, [](const ShotReport& s) { return D(s.club.smash); }},
    {C::kFaceToTarget, Record::Club, 2,
     [](const ShotReport& s) { return D(s.club.faceToTarget); }},
    {C::kFaceToPath, Record::Club, 2,
     [](const ShotReport& s) { return D(s.club.faceToPath); }},
    {C::kClubPath, Record::Club, 2, [](const ShotReport& s) { return D(s.club.wavePath); }},
    {C::kAttackAngle, Record::Club, 2,
     [](const ShotReport& s) { return D(s.club.attackAngle); }},
    {C::kLie, Record::Club, 2, [](const ShotReport& s) { return D(s.club.lie); }},
    {C::kLoft, Record::Club, 2, [](const ShotReport& s) { return D(s.club.loft); }},
    // The device gives no unit for it; the number is shown as it came.
    {C::kCloseRate, Record::Club, 2, [](const ShotReport& s) { return D(s.club.closeRate); }},
    {C::kImpactX, Record::Club, 2, [](const ShotReport& s) { return D(s.club.hitLocX); }},
    {C::kImpactY, Record::Club, 2, [](const ShotReport& s) { return D(s.club.hitLocY); }},
};

const char* const kLeadingColumns[] = {C::kTime, C::kShot, C::kSimulator, C::kDelivered, C::kTest};
// After the numbers, so that a file begun by an earlier version keeps its
// columns where they were.
const char* const kTrailingColumns[] = {C::kNumberSent, C::kDelivery};

std::string YesNo(bool value) {
    return value ? C::kYes : C::kNo;
}

std::string DeliveryText(ShotReport::Delivery delivery) {
    switch (delivery) {
        case ShotReport::Delivery::Pending: return C::kPending;
        case ShotReport::Delivery::Accepted: return C::kAccepted;
        case ShotReport::Delivery::Written: return C::kWritten;
        case ShotReport::Delivery::Refused: return C::kRefused;
        case ShotReport::Delivery::NotSent: return C::kNotSent;
    }
    return {};
}

std::string ErrnoText(int number) {
    return std::error_code(number, std::generic_category()).message();
}

}  // namespace

ShotLog::ShotLog(std::string path) : m_path(std::move(path)) {
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        failure = Open();
    }
    if (!failure.empty()) Log::Err(failure);
}

ShotLog::~ShotLog() {
    if (m_file) std::fclose(m_file);
}

bool ShotLog::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file != nullptr;
}

std::string ShotLog::Open() {
    if (m_path.empty()) return Fail("opened", "no file name");
    const fs::path folder = Utf8Path(m_path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            return Fail("opened",
                        "cannot create folder '" + Utf8Text(folder) + "': " + ec.message());
        }
    }
    // Binary: the rows carry their own CRLF, which a text stream on Windows
    // would double.
    m_file = platform::OpenFile(m_path, "ab");
    if (!m_file) return Fail("opened", ErrnoText(errno));
    // Where an append stream starts is up to the C library: ask at the end.
    if (std::fseek(m_file, 0, SEEK_END) != 0) return Fail("opened", ErrnoText(errno));
    const long size = std::ftell(m_file);
    if (size < 0) return Fail("opened", ErrnoText(errno));
    return size == 0 ? Write(HeaderRow()) : std::string();
}

std::string ShotLog::Write(const std::string& text) {
    if (!m_file) return {};
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), m_file);
    // Flushed per row: a crash or a spreadsheet reading along loses nothing.
    if (written != text.size() || std::fflush(m_file) != 0) {
        return Fail("written", ErrnoText(errno));
    }
    return {};
}

std::string ShotLog::Fail(const std::string& what, const std::string& reason) {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    return "shot log '" + m_path + "' cannot be " + what + ": " + reason;
}

void ShotLog::OnShotComplete(const ShotReport& shot) {
    const std::string row = FormatRow(shot, SenderKindDisplayName(shot.simulator));
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        failure = Write(row);
    }
    // The file is closed by now, so this comes once.
    if (!failure.empty()) Log::Err(failure);
}

std::string ShotLog::HeaderRow() {
    std::string row;
    for (const char* name : kLeadingColumns) {
        if (!row.empty()) row += ',';
        row += F::Field(name);
    }
    for (const NumberColumn& column : kNumberColumns) {
        row += ',';
        row += F::Field(column.name);
    }
    for (const char* name : kTrailingColumns) {
        row += ',';
        row += F::Field(name);
    }
    return row + F::kLineEnd;
}

std::string ShotLog::FormatRow(const ShotReport& shot, const std::string& simulatorName) {
    std::string row = F::Field(ShotTime::Format(shot.time));
    row += ',';
    if (shot.hasBall) row += F::Digits(shot.ball.shotId);
    row += ',' + F::Field(simulatorName);
    row += ',' + YesNo(shot.delivery == ShotReport::Delivery::Accepted ||
                       shot.delivery == ShotReport::Delivery::Written);
    row += ',' + YesNo(shot.test);
    for (const NumberColumn& column : kNumberColumns) {
        row += ',';
        const bool present = column.record == Record::Ball ? shot.hasBall : shot.hasClub;
        if (present) row += F::Number(column.value(shot), column.decimals);
    }
    row += ',' + F::Digits(shot.shotNumber);
    row += ',' + DeliveryText(shot.delivery);
    return row + F::kLineEnd;
}

}  // namespace sevrin
