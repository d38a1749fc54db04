/*
 * Turns a growing CSV file into shot records in hundredths, resuming where the last read stopped.
 * Refresh loads new bytes into m_pending, and Consume cuts records from it, giving the first
 * usable one to ReadHeader and later ones to ReadRow. ReadRow finds its cells through the column
 * indexes ReadHeader stored, so the header has to come first. Consume runs once per chunk for
 * whole records and once more at the end for an unfinished tail. Rows from that tail are
 * provisional, and the next Refresh removes them before it reads on.
 */
#include "history/ShotLogReader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/Utf8Path.h"
#include "history/ClubCodes.h"
#include "history/ShotLogColumns.h"
#include "history/ShotTime.h"
#include "platform/FileAccess.h"

namespace sevrin {
namespace {

using C = ShotLogColumns;

// Where each value comes from; the bridge's own factors for the columns
// read only from files that lack the device's unit.
struct ValueColumn {
    ShotValue value;
    const char* name;
};
// ReadHeader and ReadRow both index by the enum value, so the order here is free, but each
// ShotValue needs its own entry.
const ValueColumn kValueColumns[] = {
    {ShotValue::BallSpeedKmh, C::kBallSpeedKmh}, {ShotValue::LaunchAngle, C::kLaunchAngle},
    {ShotValue::Direction, C::kDirection},       {ShotValue::TotalSpin, C::kTotalSpin},
    {ShotValue::SideSpin, C::kSideSpin},         {ShotValue::BackSpin, C::kBackSpin},
    {ShotValue::CarryM, C::kCarryM},             {ShotValue::ClubSpeedKmh, C::kClubSpeedKmh},
    {ShotValue::Smash, C::kSmash},               {ShotValue::FaceToTarget, C::kFaceToTarget},
    {ShotValue::FaceToPath, C::kFaceToPath},     {ShotValue::ClubPath, C::kClubPath},
    {ShotValue::AttackAngle, C::kAttackAngle},   {ShotValue::Lie, C::kLie},
    {ShotValue::Loft, C::kLoft},                 {ShotValue::CloseRate, C::kCloseRate},
    {ShotValue::ImpactX, C::kImpactX},           {ShotValue::ImpactY, C::kImpactY},
};
// Checks the number of entries only; a value listed twice in place of another would still compile.
static_assert(sizeof kValueColumns / sizeof kValueColumns[0] == ShotRecord::kValues);

constexpr double kKmhPerMph = 1.61;  // the bridge's own divisor
constexpr double kMetresPerYard = 0.9144;
// How much of the file's start and of the last bytes read is kept for SameAsBefore to compare.
constexpr std::size_t kHeadBytes = 256;
constexpr std::size_t kTailBytes = 64;
// Whole hundredths that fit the record's cells with room to spare.
constexpr std::int64_t kMaxHundredths = 2'000'000'000;

// The result points into the given string, so it is valid only while that string lives unchanged.
std::string_view Trimmed(const std::string& text) {
    std::string_view view(text);
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    while (!view.empty() && (view.back() == ' ' || view.back() == '\t')) view.remove_suffix(1);
    return view;
}

// "-12.345" as -1235: the writer's decimals exactly, more rounded half away
// from zero. False for anything but an optional sign, digits and one point.
bool ParseHundredths(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t whole = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        whole = whole * 10 + (text[i] - '0');
        // Checked after every digit, so that a long run of digits stops here before it can
        // overflow the 64-bit sum.
        if (whole > kMaxHundredths) return false;
    }
    std::int64_t fraction = 0;  // thousandths
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::size_t places = 0;
        // Digits past the third place must still be digits but do not count: the third alone
        // decides the rounding.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits, ++places) {
            if (places < 3) fraction = fraction * 10 + (text[i] - '0');
        }
        // Pads to thousandths: "0.5" has fraction 5 after one place and becomes 500.
        for (; places < 3; ++places) fraction *= 10;
    }
    // Refuses leftover characters such as a second point or a unit, and text without a digit: "",
    // "-" or ".".
    if (i != text.size() || digits == 0) return false;
    const std::int64_t hundredths = whole * 100 + (fraction + 5) / 10;
    if (hundredths > kMaxHundredths) return false;
    value = static_cast<std::int32_t>(negative ? -hundredths : hundredths);
    return true;
}

bool ParseWhole(std::string_view text, std::int64_t& value) {
    // Eighteen digits always fit in 64 bits, so the loop needs no overflow check. Signs are
    // refused; on false, value may hold a partial number.
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// llround takes halves away from zero, the same way ParseHundredths does.
std::int32_t ToHundredths(double value) {
    return static_cast<std::int32_t>(std::llround(value * 100.0));
}

// An empty cell or a word not listed here becomes Unknown and does not break the row.
ShotDelivery DeliveryFrom(std::string_view text) {
    if (text == C::kPending) return ShotDelivery::Pending;
    if (text == C::kAccepted) return ShotDelivery::Accepted;
    if (text == C::kWritten) return ShotDelivery::Written;
    if (text == C::kRefused) return ShotDelivery::Refused;
    if (text == C::kNotSent) return ShotDelivery::NotSent;
    return ShotDelivery::Unknown;
}

std::string ErrnoText(int number) {
    return std::error_code(number, std::generic_category()).message();
}

}  // namespace

ShotLogReader::ShotLogReader(std::string path, ShotLogReaderOptions options)
    : m_path(std::move(path)), m_options(options), m_csv(options.csv) {
    // Also gives m_valueColumns its first values, as that array has no initializer in the class.
    Reset();
}

void ShotLogReader::Reset() {
    // A new parser, so that no state from a half-read record carries over into another file.
    m_csv = CsvReader(m_options.csv);
    m_toUtc = LocalToUtc();
    m_timeColumn = m_shotColumn = m_numberColumn = m_deliveredColumn = m_deliveryColumn =
        m_testColumn = m_clubColumn = m_handedColumn = -1;
    for (int& column : m_valueColumns) column = -1;
    m_ballMphColumn = m_carryYdColumn = m_clubMphColumn = -1;
    m_names = 0;
    m_headerCells = 0;
    m_headerRead = false;
    m_rows.clear();
    m_broken = 0;
    m_firstBrokenLine = 0;
    m_tentativeRows = m_tentativeBroken = 0;
    m_pending.clear();
    m_consumed = 0;
    m_line = 1;
    m_head.clear();
    m_lastBytes.clear();
}

// Makes the same two passes as Refresh, with the whole text as a single chunk.
void ShotLogReader::ReadText(std::string_view text) {
    Reset();
    m_pending.assign(text);
    Consume(false);
    Consume(true);
}

void ShotLogReader::CountBroken(std::uint32_t line) {
    // A count of zero is what marks this row as the first, so the line is noted before the count
    // goes up.
    if (m_broken == 0) m_firstBrokenLine = line;
    ++m_broken;
}

void ShotLogReader::ReadHeader() {
    m_headerRead = true;
    std::vector<std::string> header;
    for (std::size_t i = 0; i < m_csv.Count(); ++i) header.push_back(m_csv.Field(i));
    // Taken before header is moved from. This count tells whether a last row is complete, while
    // m_names, which may be larger, limits how long a row may be.
    m_headerCells = header.size();
    // Cells past the header are the columns added after its last one.
    const std::vector<std::string> names = C::Named(std::move(header));
    m_names = names.size();
    // The first of two equal names wins; a name that is absent gives -1, which ReadRow treats as
    // an empty cell.
    const auto find = [&](const char* name) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return static_cast<int>(i);
        }
        return -1;
    };
    m_timeColumn = find(C::kTime);
    m_shotColumn = find(C::kShot);
    m_numberColumn = find(C::kNumberSent);
    m_deliveredColumn = find(C::kDelivered);
    m_deliveryColumn = find(C::kDelivery);
    m_testColumn = find(C::kTest);
    m_clubColumn = find(C::kClub);
    m_handedColumn = find(C::kHanded);
    for (const ValueColumn& column : kValueColumns) {
        m_valueColumns[static_cast<int>(column.value)] = find(column.name);
    }
    m_ballMphColumn = find(C::kBallSpeedMph);
    m_carryYdColumn = find(C::kCarryYd);
    m_clubMphColumn = find(C::kClubSpeedMph);
}

// On false the record may be partly filled, so the caller must drop it.
bool ShotLogReader::ReadRow(ShotRecord& row) {
    if (m_timeColumn < 0 || m_csv.Count() > m_names) return false;
    static const std::string kEmpty;
    const auto cell = [&](int column) -> std::string_view {
        // Covers both a column the file lacks and a row that ends before the column.
        if (column < 0 || static_cast<std::size_t>(column) >= m_csv.Count()) return kEmpty;
        return Trimmed(m_csv.Field(static_cast<std::size_t>(column)));
    };
    if (!ShotTime::ParseLocal(cell(m_timeColumn), row.localMs) ||
        !m_toUtc.Convert(row.localMs, row.utcMs)) {
        return false;
    }
    for (const ValueColumn& column : kValueColumns) {
        const int index = static_cast<int>(column.value);
        const std::string_view text = cell(m_valueColumns[index]);
        // An empty cell leaves the value unset and is no error; text that is no number breaks the
        // whole row.
        if (!text.empty() && !ParseHundredths(text, row.hundredths[index])) return false;
    }
    // A file without the device's unit has the other one.
    const auto fallBack = [&](ShotValue value, int column, double factor) {
        const std::string_view text = cell(column);
        std::int32_t hundredths = 0;
        // The preferred column wins, and the other is then not even parsed. With only 100.00 mph,
        // hundredths is 10000 and 100.0 * 1.61 is stored as 16100; 150.00 yd becomes 13716.
        if (row.Has(value) || text.empty()) return true;
        if (!ParseHundredths(text, hundredths)) return false;
        row.hundredths[static_cast<int>(value)] = ToHundredths(hundredths / 100.0 * factor);
        return true;
    };
    // Must follow the loop above, since fallBack asks which values that loop has already set.
    if (!fallBack(ShotValue::BallSpeedKmh, m_ballMphColumn, kKmhPerMph) ||
        !fallBack(ShotValue::CarryM, m_carryYdColumn, kMetresPerYard) ||
        !fallBack(ShotValue::ClubSpeedKmh, m_clubMphColumn, kKmhPerMph)) {
        return false;
    }
    for (const auto& [column, target] : {std::pair{m_shotColumn, &row.shot},
                                         std::pair{m_numberColumn, &row.number}}) {
        const std::string_view text = cell(column);
        if (!text.empty() && !ParseWhole(text, *target)) return false;
    }
    // Anything but the exact yes word, an empty or missing cell included, reads as false.
    row.delivered = cell(m_deliveredColumn) == C::kYes;
    row.test = cell(m_testColumn) == C::kYes;
    row.delivery = DeliveryFrom(cell(m_deliveryColumn));

    // An unknown club counts as none; GSPro's spellings are its codes.
    const std::string_view club = cell(m_clubColumn);
    std::string code(club);
    if (!ClubCodes::IsCode(code)) code = ClubCodes::FromGspro(club);
    // Asked again because the conversion may not give a code either; the club then keeps its
    // default.
    if (ClubCodes::IsCode(code)) {
        row.club[0] = code[0];
        row.club[1] = code[1];
    }
    const std::string_view handed = cell(m_handedColumn);
    if (handed == "rh" || handed == "RH") row.handed = 'r';
    if (handed == "lh" || handed == "LH") row.handed = 'l';
    return true;
}

void ShotLogReader::Consume(bool atEnd) {
    // The tail is read with copies, so that the next read starts where the
    // whole records end.
    CsvReader tailReader = m_csv;
    // With atEnd, the parser, line and pos are all local, so the members still describe the end of
    // the last whole record.
    CsvReader& csv = atEnd ? tailReader : m_csv;
    std::uint32_t line = m_line;
    const std::size_t rowsBefore = m_rows.size();
    const std::size_t brokenBefore = m_broken;
    std::size_t pos = 0;
    while (pos < m_pending.size()) {
        // A quoted field can span several lines, so the row is reported by the line it began on.
        const std::uint32_t start = line;
        const CsvReader::Outcome outcome = csv.Next(m_pending, pos, atEnd);
        line += static_cast<std::uint32_t>(csv.LinesPassed());
        if (outcome == CsvReader::Outcome::NeedMore) break;
        if (outcome == CsvReader::Outcome::Broken) {
            CountBroken(start);
            continue;
        }
        // Blank records count neither as rows nor as broken.
        if (csv.Blank()) continue;
        if (!m_headerRead) {
            // Only a whole header row is read: one cut short would misname every cell.
            if (atEnd) break;
            ReadHeader();
            continue;
        }
        // A last row shorter than the header is most likely still being
        // written; rows before it may be shorter (an older version wrote on).
        if (atEnd && csv.Count() < m_headerCells) break;
        ShotRecord row;
        row.line = start;
        if (ReadRow(row)) {
            m_rows.push_back(row);
        } else {
            CountBroken(start);
        }
    }
    // Returns before m_line, m_consumed and m_pending change, so the tail's bytes stay to be
    // parsed again. The differences tell Refresh how much to take back.
    if (atEnd) {
        m_tentativeRows = m_rows.size() - rowsBefore;
        m_tentativeBroken = m_broken - brokenBefore;
        return;
    }
    m_line = line;
    // m_consumed grows by what m_pending loses, so their sum remains the file offset read up to.
    // With 100 bytes pending and whole records ending at 80, m_consumed gains 80 and 20 bytes
    // stay.
    m_consumed += static_cast<std::int64_t>(pos);
    m_pending.erase(0, pos);
}

// False with error still empty means another file or a shortened one; false with error set means a
// seek failed.
bool ShotLogReader::SameAsBefore(std::FILE* file, std::int64_t size, std::string& error) {
    const std::int64_t readTo = m_consumed + static_cast<std::int64_t>(m_pending.size());
    if (readTo == 0) return true;
    if (size < readTo) return false;
    const auto same = [&](std::int64_t at, const std::string& expected) {
        std::string actual(expected.size(), '\0');
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
            error = ErrnoText(errno);
            return false;
        }
        // A short read counts as a difference too.
        return std::fread(actual.data(), 1, actual.size(), file) == actual.size() &&
               actual == expected;
    };
    return same(0, m_head) &&
           same(readTo - static_cast<std::int64_t>(m_lastBytes.size()), m_lastBytes);
}

// error must come in empty, because its text is what tells a failed comparison from a changed file
// below.
bool ShotLogReader::Refresh(std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(Utf8Path(m_path), ec)) {
        Reset();
        return true;
    }
    std::FILE* file = platform::OpenFile(m_path, "rb");
    if (!file) {
        error = ErrnoText(errno);
        return false;
    }
    // Closes the file on every return from here on.
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    if (std::fseek(file, 0, SEEK_END) != 0) {
        error = ErrnoText(errno);
        return false;
    }
    const std::int64_t size = std::ftell(file);
    if (size < 0) {
        error = ErrnoText(errno);
        return false;
    }
    // The tentative tail is read again with what follows it.
    m_rows.resize(m_rows.size() - m_tentativeRows);
    m_broken -= m_tentativeBroken;
    // The first broken line may have been in the tail; when earlier broken rows remain, it belongs
    // to one of them and stays.
    if (m_broken == 0) m_firstBrokenLine = 0;
    m_tentativeRows = m_tentativeBroken = 0;
    if (!SameAsBefore(file, size, error)) {
        if (!error.empty()) return false;
        Reset();
    }
    // Zero after a Reset, otherwise the first byte not yet read.
    std::int64_t at = m_consumed + static_cast<std::int64_t>(m_pending.size());
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
        error = ErrnoText(errno);
        return false;
    }
    std::string chunk(m_options.chunkBytes, '\0');
    while (true) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got == 0) break;
        // Fills m_head across chunks and refreshes until it has 256 bytes: at offset 200, a chunk
        // of 1000 bytes adds just 56.
        if (at < static_cast<std::int64_t>(kHeadBytes)) {
            m_head.append(chunk.data(),
                          std::min<std::size_t>(got, kHeadBytes - static_cast<std::size_t>(at)));
        }
        at += static_cast<std::int64_t>(got);
        m_pending.append(chunk.data(), got);
        // Has to be taken before Consume, which erases the parsed bytes from m_pending.
        const std::size_t keep = std::min(m_pending.size(), kTailBytes);
        m_lastBytes.assign(m_pending, m_pending.size() - keep, keep);
        // Parsing per chunk keeps m_pending down to one chunk plus an unfinished record.
        Consume(false);
    }
    // fread gives 0 both at the end and on an error, so the two are told apart here, before the
    // tail is read as the file's end.
    if (std::ferror(file)) {
        error = ErrnoText(errno);
        return false;
    }
    Consume(true);
    return true;
}

}  // namespace sevrin
