#include "shell/ShotLog.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "config/SenderKind.h"
#include "history/CsvFormat.h"
#include "history/ShotTime.h"
#include "platform/FileAccess.h"

namespace sevrin {
namespace fs = std::filesystem;

namespace {

// The bridge's own mph divisor (the senders use it too), so that the km/h
// column gives back what the device measured.
constexpr double kKmhPerMph = 1.61;
constexpr double kMetresPerYard = 0.9144;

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
    {"ball speed (mph)", Record::Ball, 2, [](const ShotReport& s) { return D(s.ball.speed); }},
    {"ball speed (km/h)", Record::Ball, 2,
     [](const ShotReport& s) { return D(s.ball.speed) * kKmhPerMph; }},
    {"launch angle (deg)", Record::Ball, 2,
     [](const ShotReport& s) { return D(s.ball.launchAngle); }},
    {"direction (deg)", Record::Ball, 2, [](const ShotReport& s) { return D(s.ball.azimuth); }},
    {"total spin (rpm)", Record::Ball, 0, [](const ShotReport& s) { return D(s.ball.totalSpin); }},
    {"side spin (rpm)", Record::Ball, 0, [](const ShotReport& s) { return D(s.ball.sideSpin); }},
    {"back spin (rpm)", Record::Ball, 0, [](const ShotReport& s) { return D(s.ball.backSpin); }},
    {"carry (m)", Record::Ball, 2, [](const ShotReport& s) { return D(s.ball.carry); }},
    {"carry (yd)", Record::Ball, 2,
     [](const ShotReport& s) { return D(s.ball.carry) / kMetresPerYard; }},
    {"club speed (km/h)", Record::Club, 2, [](const ShotReport& s) { return D(s.club.speed); }},
    {"club speed (mph)", Record::Club, 2,
     [](const ShotReport& s) { return D(s.club.speed) / kKmhPerMph; }},
    {"smash", Record::Club, 2, [](const ShotReport& s) { return D(s.club.smash); }},
    {"face to target (deg)", Record::Club, 2,
     [](const ShotReport& s) { return D(s.club.faceToTarget); }},
    {"face to path (deg)", Record::Club, 2,
     [](const ShotReport& s) { return D(s.club.faceToPath); }},
    {"club path (deg)", Record::Club, 2, [](const ShotReport& s) { return D(s.club.wavePath); }},
    {"attack angle (deg)", Record::Club, 2,
     [](const ShotReport& s) { return D(s.club.attackAngle); }},
    {"lie (deg)", Record::Club, 2, [](const ShotReport& s) { return D(s.club.lie); }},
    {"loft (deg)", Record::Club, 2, [](const ShotReport& s) { return D(s.club.loft); }},
    // The device gives no unit for it; the number is shown as it came.
    {"close rate", Record::Club, 2, [](const ShotReport& s) { return D(s.club.closeRate); }},
    {"impact x (mm)", Record::Club, 2, [](const ShotReport& s) { return D(s.club.hitLocX); }},
    {"impact y (mm)", Record::Club, 2, [](const ShotReport& s) { return D(s.club.hitLocY); }},
};

const char* const kLeadingColumns[] = {"time", "shot", "simulator", "delivered", "test"};
// After the numbers, so that a file begun by an earlier version keeps its
// columns where they were. delivered, number sent and delivery are the first
// output's; outputs has every output's result.
const char* const kTrailingColumns[] = {"number sent", "delivery", "outputs"};

// The cells as the history reads them back.
std::string Field(const std::string& text) {
    return CsvFormat::Field(text);
}
std::string Number(double value, int decimals) {
    return CsvFormat::Number(value, decimals);
}
std::string Digits(long value, int width) {
    return CsvFormat::Digits(value, width);
}
std::string LocalTimeText(std::chrono::system_clock::time_point when) {
    return ShotTime::Format(when);
}

std::string YesNo(bool value) {
    return value ? "yes" : "no";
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
        row += Field(name);
    }
    for (const NumberColumn& column : kNumberColumns) {
        row += ',';
        row += Field(column.name);
    }
    for (const char* name : kTrailingColumns) {
        row += ',';
        row += Field(name);
    }
    return row + "\r\n";
}

std::string ShotLog::FormatRow(const ShotReport& shot, const std::string& simulatorName) {
    std::string row = Field(LocalTimeText(shot.time));
    row += ',';
    if (shot.hasBall) row += Digits(shot.ball.shotId, 0);
    row += ',' + Field(simulatorName);
    row += ',' + YesNo(shot.delivery == ShotReport::Delivery::Accepted ||
                       shot.delivery == ShotReport::Delivery::Written);
    row += ',' + YesNo(shot.test);
    for (const NumberColumn& column : kNumberColumns) {
        row += ',';
        const bool present = column.record == Record::Ball ? shot.hasBall : shot.hasClub;
        if (present) row += Number(column.value(shot), column.decimals);
    }
    row += ',' + Digits(shot.shotNumber, 0);
    row += ',' + std::string(ShotReport::DeliveryName(shot.delivery));
    std::string outputs;
    for (const ShotReport::Output& output : shot.outputs) {
        if (!outputs.empty()) outputs += "; ";
        outputs += output.name + ": " + ShotReport::DeliveryName(output.delivery);
    }
    row += ',' + Field(outputs);
    return row + "\r\n";
}

}  // namespace sevrin
