#include "history/ShotLogWriter.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "history/CsvFormat.h"
#include "history/CsvReader.h"
#include "history/ShotLogColumns.h"
#include "history/ShotTime.h"
#include "platform/FileAccess.h"

namespace sevrin {
namespace fs = std::filesystem;

namespace {

using C = ShotLogColumns;

// The bridge's own mph divisor (the senders use it too), so that the km/h
// column gives back what the device measured.
constexpr double kKmhPerMph = 1.61;
constexpr double kMetresPerYard = 0.9144;
// A header longer than this is no header of ours.
constexpr std::size_t kHeaderBytes = 64 * 1024;

double D(float value) {
    return static_cast<double>(value);
}

std::string YesNo(bool value) {
    return value ? C::kYes : C::kNo;
}

// One column: a number from the ball or the club record (empty without
// it), or a text.
enum class Record { Ball, Club, None };
struct Column {
    const char* name;
    Record record;
    int decimals;
    double (*value)(const ShotLogRow&);
    std::string (*text)(const ShotLogRow&);
};

using R = const ShotLogRow&;
const Column kColumns[] = {
    {C::kTime, Record::None, 0, nullptr, [](R r) { return CsvFormat::Field(ShotTime::Format(r.time)); }},
    {C::kShot, Record::None, 0, nullptr,
     [](R r) { return r.hasBall ? CsvFormat::Digits(r.ball.shotId) : std::string(); }},
    {C::kSimulator, Record::None, 0, nullptr, [](R r) { return CsvFormat::Field(r.simulator); }},
    {C::kDelivered, Record::None, 0, nullptr, [](R r) { return YesNo(r.delivered); }},
    {C::kTest, Record::None, 0, nullptr, [](R r) { return YesNo(r.test); }},
    {C::kBallSpeedMph, Record::Ball, 2, [](R r) { return D(r.ball.speed); }, nullptr},
    {C::kBallSpeedKmh, Record::Ball, 2, [](R r) { return D(r.ball.speed) * kKmhPerMph; }, nullptr},
    {C::kLaunchAngle, Record::Ball, 2, [](R r) { return D(r.ball.launchAngle); }, nullptr},
    {C::kDirection, Record::Ball, 2, [](R r) { return D(r.ball.azimuth); }, nullptr},
    {C::kTotalSpin, Record::Ball, 0, [](R r) { return D(r.ball.totalSpin); }, nullptr},
    {C::kSideSpin, Record::Ball, 0, [](R r) { return D(r.ball.sideSpin); }, nullptr},
    {C::kBackSpin, Record::Ball, 0, [](R r) { return D(r.ball.backSpin); }, nullptr},
    {C::kCarryM, Record::Ball, 2, [](R r) { return D(r.ball.carry); }, nullptr},
    {C::kCarryYd, Record::Ball, 2, [](R r) { return D(r.ball.carry) / kMetresPerYard; }, nullptr},
    {C::kClubSpeedKmh, Record::Club, 2, [](R r) { return D(r.club.speed); }, nullptr},
    {C::kClubSpeedMph, Record::Club, 2, [](R r) { return D(r.club.speed) / kKmhPerMph; }, nullptr},
    {C::kSmash, Record::Club, 2, [](R r) { return D(r.club.smash); }, nullptr},
    {C::kFaceToTarget, Record::Club, 2, [](R r) { return D(r.club.faceToTarget); }, nullptr},
    {C::kFaceToPath, Record::Club, 2, [](R r) { return D(r.club.faceToPath); }, nullptr},
    {C::kClubPath, Record::Club, 2, [](R r) { return D(r.club.wavePath); }, nullptr},
    {C::kAttackAngle, Record::Club, 2, [](R r) { return D(r.club.attackAngle); }, nullptr},
    {C::kLie, Record::Club, 2, [](R r) { return D(r.club.lie); }, nullptr},
    {C::kLoft, Record::Club, 2, [](R r) { return D(r.club.loft); }, nullptr},
    // The device gives no unit for it; the number is written as it came.
    {C::kCloseRate, Record::Club, 2, [](R r) { return D(r.club.closeRate); }, nullptr},
    {C::kImpactX, Record::Club, 2, [](R r) { return D(r.club.hitLocX); }, nullptr},
    {C::kImpactY, Record::Club, 2, [](R r) { return D(r.club.hitLocY); }, nullptr},
    // delivered, number sent and delivery are the first output's; outputs
    // has every output's result.
    {C::kNumberSent, Record::None, 0, nullptr, [](R r) { return CsvFormat::Digits(r.numberSent); }},
    {C::kDelivery, Record::None, 0, nullptr, [](R r) { return CsvFormat::Field(r.delivery); }},
    {C::kOutputs, Record::None, 0, nullptr, [](R r) { return CsvFormat::Field(r.outputs); }},
    // Another program's words: never a formula in a spreadsheet.
    {C::kClub, Record::None, 0, nullptr, [](R r) { return CsvFormat::Text(r.clubInHand); }},
    {C::kHanded, Record::None, 0, nullptr, [](R r) { return CsvFormat::Field(r.handed); }},
};
constexpr int kColumnCount = static_cast<int>(sizeof kColumns / sizeof kColumns[0]);

std::string Cell(int column, const ShotLogRow& row) {
    if (column < 0) return {};
    const Column& c = kColumns[column];
    if (c.text) return c.text(row);
    const bool present = c.record == Record::Ball ? row.hasBall : row.hasClub;
    return present ? CsvFormat::Number(c.value(row), c.decimals) : std::string();
}

int ColumnNamed(const std::string& name) {
    for (int i = 0; i < kColumnCount; ++i) {
        if (name == kColumns[i].name) return i;
    }
    return -1;
}

std::vector<int> CellsFor(const std::vector<std::string>& names) {
    std::vector<int> cells;
    for (const std::string& name : names) cells.push_back(ColumnNamed(name));
    return cells;
}

const std::vector<int>& TodaysCells() {
    static const std::vector<int> kCells = CellsFor(C::All());
    return kCells;
}

std::string Joined(const std::vector<int>& cells, const ShotLogRow& row) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) text += ',';
        text += Cell(cells[i], row);
    }
    return text + CsvFormat::kLineEnd;
}

std::string ErrnoText(int number) {
    return std::error_code(number, std::generic_category()).message();
}

// What is in the file already: its header's names (empty when it has none
// the writer can read) and whether its last record is ended.
struct Existing {
    std::vector<std::string> header;
    bool ended = true;
};

Existing ReadExisting(const std::string& path) {
    Existing existing;
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) return existing;
    std::string head(kHeaderBytes, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), file));
    const bool whole = head.size() < kHeaderBytes;
    char last = '\n';
    if (std::fseek(file, -1, SEEK_END) == 0 && std::fread(&last, 1, 1, file) == 1) {
        existing.ended = last == '\n' || last == '\r';
    }
    std::fclose(file);
    CsvReader csv(CsvReaderOptions{kHeaderBytes, 1024});
    std::size_t pos = 0;
    if (csv.Next(head, pos, whole) != CsvReader::Outcome::Record) return existing;
    for (std::size_t i = 0; i < csv.Count(); ++i) existing.header.push_back(csv.Field(i));
    return existing;
}

}  // namespace

ShotLogWriter::ShotLogWriter(std::string path) : m_path(std::move(path)) {
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        failure = Open();
    }
    if (!failure.empty()) Log::Err(failure);
}

ShotLogWriter::~ShotLogWriter() {
    if (m_file) std::fclose(m_file);
}

bool ShotLogWriter::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file != nullptr;
}

std::vector<std::string> ShotLogWriter::Columns() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const int cell : m_cells) names.push_back(cell < 0 ? std::string() : kColumns[cell].name);
    return names;
}

std::string ShotLogWriter::Open() {
    m_cells = TodaysCells();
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
    const Existing existing = ReadExisting(m_path);
    // Binary: the rows carry their own CRLF, which a text stream on Windows
    // would double.
    m_file = platform::OpenFile(m_path, "ab");
    if (!m_file) return Fail("opened", ErrnoText(errno));
    // Where an append stream starts is up to the C library: ask at the end.
    if (std::fseek(m_file, 0, SEEK_END) != 0) return Fail("opened", ErrnoText(errno));
    const long size = std::ftell(m_file);
    if (size < 0) return Fail("opened", ErrnoText(errno));
    if (size == 0) return Append(HeaderRow());
    // A header of ours (or one a spreadsheet saved) decides the cells'
    // order; a file with no column the writer knows gets today's.
    const std::vector<std::string> names = C::Named(existing.header);
    std::vector<int> cells = CellsFor(names);
    if (ColumnNamed(C::kTime) >= 0 &&
        std::find(cells.begin(), cells.end(), ColumnNamed(C::kTime)) != cells.end()) {
        m_cells = std::move(cells);
    }
    // A last line left without its end (a crash, an editor) must not take
    // the next row into it.
    return existing.ended ? std::string() : Append(CsvFormat::kLineEnd);
}

std::string ShotLogWriter::Append(const std::string& text) {
    if (!m_file) return {};
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), m_file);
    // Flushed per row: a crash or a spreadsheet reading along loses nothing.
    if (written != text.size() || std::fflush(m_file) != 0) {
        return Fail("written", ErrnoText(errno));
    }
    return {};
}

std::string ShotLogWriter::Fail(const std::string& what, const std::string& reason) {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    return "shot log '" + m_path + "' cannot be " + what + ": " + reason;
}

std::string ShotLogWriter::Format(const ShotLogRow& row) const {
    return Joined(m_cells, row);
}

void ShotLogWriter::Write(const ShotLogRow& row) {
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_file) failure = Append(Format(row));
    }
    // The file is closed by now, so this comes once.
    if (!failure.empty()) Log::Err(failure);
}

std::string ShotLogWriter::HeaderRow() {
    std::string row;
    for (const std::string& name : C::All()) {
        if (!row.empty()) row += ',';
        row += CsvFormat::Field(name);
    }
    return row + CsvFormat::kLineEnd;
}

std::string ShotLogWriter::FormatRow(const ShotLogRow& row) {
    return Joined(TodaysCells(), row);
}

}  // namespace sevrin
