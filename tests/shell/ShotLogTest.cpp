/*
 * Checks the CSV shot log from a shot's values to the bytes on disk and back again. Sample shots
 * and cell texts written out by hand are the reference: rows are formatted and compared whole,
 * then split by a small CSV parser or read by the history's reader. The file tests write through a
 * ShotLog into a temporary folder, mostly closing it before the file is read, and watch what
 * reaches stderr. They also cover files with other column layouts, locales with a decimal comma,
 * failing paths and several threads writing at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/SenderKind.h"
#include "fixtures/LogCapture.h"
#include "fixtures/ShotLogHeader.h"
#include "fixtures/TempFolder.h"
#include "fixtures/UnicodeName.h"
#include "history/ShotLogColumns.h"
#include "history/ShotLogReader.h"
#include "shell/ShotLog.h"

namespace sevrin {
namespace {

using Delivery = ShotReport::Delivery;

// NaN and infinity mark values that were not measured; their cells must come out empty, not as
// "nan" or "inf".
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A moment given as local time, so the expected text holds in any time zone
// (the dates are far from any daylight-saving change).
std::chrono::system_clock::time_point LocalMoment(int year, int month, int day, int hour,
                                                  int minute, int second, int millis) {
    // std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2. The
    // -1 lets mktime work out daylight saving itself. time_t holds whole seconds here, so the
    // milliseconds are added afterwards.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
           std::chrono::milliseconds(millis);
}

// Values chosen to be exact in binary or far from a rounding tie.
BallData Ball(int32_t shotId) {
    // The cells expected from these values show the conversions and the rounding: 93.75 mph * 1.61
    // = 150.9375 is written as 150.94 km/h, a spin of 3000.4 as 3000 and one of -500.6 as -501.
    BallData ball;
    ball.shotId = shotId;
    ball.speed = 93.75f;  // mph
    ball.azimuth = -1.5f;
    ball.launchAngle = 12.25f;
    ball.totalSpin = 3000.4f;
    ball.sideSpin = -500.6f;
    ball.backSpin = 2958.0f;
    ball.carry = 182.88f;  // 200 yd
    return ball;
}

ClubData Club() {
    ClubData club;
    club.smash = 1.45f;
    club.speed = 161.0f;  // km/h, 100 mph
    club.faceToTarget = -2.0f;
    club.faceToPath = 0.75f;
    club.wavePath = 1.25f;
    club.attackAngle = -3.5f;
    club.lie = 0.5f;
    club.loft = 14.75f;
    club.closeRate = 1250.0f;
    club.hitLocX = -3.25f;
    club.hitLocY = 4.5f;
    return club;
}

// The device's id and the shot number are the same here; a test that needs them to differ sets
// shotNumber afterwards.
ShotReport FullShot(int32_t shotId = 7) {
    ShotReport shot;
    shot.time = LocalMoment(2026, 3, 14, 9, 26, 53, 45);
    shot.hasBall = true;
    shot.ball = Ball(shotId);
    shot.hasClub = true;
    shot.club = Club();
    shot.shotNumber = shotId;
    shot.simulator = kSenderGSpro;
    shot.delivery = Delivery::Written;
    return shot;
}

const std::string& kHeader = test::kShotLogHeader;
// The shot's cells after the leading five columns.
const std::string kBallCells = "93.75,150.94,12.25,-1.50,3000,-501,2958,182.88,200.00";
// Club speed comes in km/h first and mph second, the reverse of ball speed: 161.00 / 1.61 =
// 100.00.
const std::string kClubCells =
    "161.00,100.00,1.45,-2.00,0.75,1.25,-3.50,0.50,14.75,1250.00,-3.25,4.50";
const std::string kNoBallCells = ",,,,,,,,";     // 9 empty cells
const std::string kNoClubCells = ",,,,,,,,,,,";  // 12 empty cells
// Has 31 cells: 5 leading, 9 for the ball, 12 for the club, then number, delivery, outputs, club
// in hand and handedness, the last three empty. It is joined from the constants above, which are
// initialised in the order they are defined, so it has to stay below them.
const std::string kFullRow =
    "2026-03-14 09:26:53.045,7,GSPro,yes,no," + kBallCells + "," + kClubCells + ",7,written,,,\r\n";

// Splits one CSV record (CRLF included) the way a spreadsheet reads it.
std::vector<std::string> ParseRecord(const std::string& record) {
    // Starts with one empty field, because a record has one more field than it has separating
    // commas.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, so the second is skipped: "Bay
            // ""North"", 3" reads as Bay "North", 3. This test has to come before the one for a
            // closing quote, which would otherwise end the field at the first of the pair.
            if (c == '"' && i + 1 < record.size() && record[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Commas and line breaks inside quotes are part of the text, which keeps a name
                // such as Bay, CRLF, 2 in one field.
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // The new field is added at once, so a comma at the end of the record still yields a
            // last, empty cell.
            fields.emplace_back();
        } else if (c == '\r' && record.compare(i, std::string::npos, "\r\n") == 0) {
            // Reached only when the CRLF is all that is left of the record; an unquoted line break
            // further forward would end up in a field and fail the comparison.
            break;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string FileText(const std::string& path) {
    // Binary mode keeps the CRLF line ends as they are on Windows too. A file that cannot be
    // opened gives an empty string, which then fails the caller's comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ShotLogTest, HeaderNamesEveryColumnWithItsUnit) {
    EXPECT_EQ(ShotLog::HeaderRow(), kHeader);
    // The reader names a file's cells by the same list.
    std::string names;
    // Each name brings a comma, and the last comma is then turned into the CR of the line end:
    // "a,b," becomes "a,b\r" before the "\n" is added.
    for (const std::string& name : ShotLogColumns::All()) names += name + ",";
    names.back() = '\r';
    EXPECT_EQ(ShotLog::HeaderRow(), names + "\n");
}

// What the writer writes the history reads back as it was.
TEST(ShotLogTest, TheHistoryReadsBackWhatWasWritten) {
    ShotReport ballOnly = FullShot(12);
    // Only the flag is cleared and the club's values stay in the report, so the later check for a
    // missing club speed shows that the writer goes by the flag.
    ballOnly.hasClub = false;
    ballOnly.delivery = Delivery::NotSent;
    ballOnly.inHand = {"PT", "lh"};
    ShotReport test = FullShot(13);
    test.test = true;
    ShotLogReader reader("unused");
    // The comma and quotes in the first simulator name make the reader undo the writer's quoting;
    // a slip there would shift every later cell of that row.
    reader.ReadText(ShotLog::HeaderRow() + ShotLog::FormatRow(FullShot(), "GSPro, \"the\" sim") +
                    ShotLog::FormatRow(ballOnly, "E6 Connect") + ShotLog::FormatRow(test, "GSPro"));
    ASSERT_EQ(reader.Broken(), 0u);
    ASSERT_EQ(reader.Rows().size(), 3u);
    const ShotRecord& full = reader.Rows()[0];
    // The file holds local time and the record holds UTC, so this compares a full conversion there
    // and back, down to the 45 milliseconds.
    EXPECT_EQ(full.utcMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                              FullShot().time.time_since_epoch())
                              .count());
    EXPECT_EQ(full.shot, 7);
    EXPECT_EQ(full.number, 7);
    EXPECT_EQ(full.delivery, ShotDelivery::Written);
    EXPECT_TRUE(full.delivered);
    // These are the rounded numbers in the cells, not the shot's own: total spin is 3000 rather
    // than 3000.4, and ball speed 150.94 rather than 150.9375.
    const struct {
        ShotValue value;
        double expected;
    } values[] = {
        {ShotValue::BallSpeedKmh, 150.94}, {ShotValue::LaunchAngle, 12.25},
        {ShotValue::Direction, -1.5},      {ShotValue::TotalSpin, 3000},
        {ShotValue::SideSpin, -501},       {ShotValue::BackSpin, 2958},
        {ShotValue::CarryM, 182.88},       {ShotValue::ClubSpeedKmh, 161},
        {ShotValue::Smash, 1.45},          {ShotValue::FaceToTarget, -2},
        {ShotValue::FaceToPath, 0.75},     {ShotValue::ClubPath, 1.25},
        {ShotValue::AttackAngle, -3.5},    {ShotValue::Lie, 0.5},
        {ShotValue::Loft, 14.75},          {ShotValue::CloseRate, 1250},
        {ShotValue::ImpactX, -3.25},       {ShotValue::ImpactY, 4.5},
    };
    for (const auto& v : values) {
        EXPECT_DOUBLE_EQ(full.Value(v.value), v.expected) << static_cast<int>(v.value);
    }
    EXPECT_FALSE(reader.Rows()[1].Has(ShotValue::ClubSpeedKmh));
    EXPECT_TRUE(reader.Rows()[1].Has(ShotValue::CarryM));
    EXPECT_EQ(reader.Rows()[1].delivery, ShotDelivery::NotSent);
    EXPECT_EQ(reader.Rows()[1].Club(), "PT");
    EXPECT_EQ(reader.Rows()[1].handed, 'l');
    EXPECT_EQ(full.Club(), "");
    EXPECT_TRUE(reader.Rows()[2].test);
}

TEST(ShotLogTest, RowsForEveryKindOfShot) {
    struct Case {
        const char* what;
        ShotReport shot;
        std::string simulator;
        std::string row;
    };
    std::vector<Case> cases;
    cases.push_back({"ball and club", FullShot(), "GSPro", kFullRow});
    {
        ShotReport shot = FullShot(12);
        shot.hasClub = false;
        shot.club = ClubData{};
        shot.simulator = kSenderE6;
        cases.push_back({"ball only", shot, "E6 Connect",
                         "2026-03-14 09:26:53.045,12,E6 Connect,yes,no," + kBallCells + "," +
                             kNoClubCells + ",12,written,,,\r\n"});
    }
    {
        // The shot number comes with the ball: without it the cell is empty.
        ShotReport shot = FullShot();
        // The nine ball cells and the shot cell go empty, but the 7 near the end of the row stays,
        // since it is taken from shotNumber and not from the ball.
        shot.hasBall = false;
        shot.time = LocalMoment(2027, 1, 2, 3, 4, 5, 0);
        cases.push_back(
            {"club only", shot, "ProTee",
             "2027-01-02 03:04:05.000,,ProTee,yes,no," + kNoBallCells + "," + kClubCells +
                 ",7,written,,,\r\n"});
    }
    {
        ShotReport shot = FullShot();
        // One missing value can empty two cells, because speeds and carry are each written in two
        // units. The five empty cells after 2958 are carry twice, club speed twice and smash.
        shot.ball.speed = kNaN;  // both speed cells
        shot.ball.carry = kNaN;  // both carry cells
        shot.ball.sideSpin = kInfinity;
        shot.club.speed = kNaN;  // both club speed cells
        shot.club.smash = -kInfinity;
        shot.club.attackAngle = -0.001f;  // no "-0.00"
        shot.club.hitLocY = kNaN;
        cases.push_back({"values the device did not measure", shot, "GSPro",
                         "2026-03-14 09:26:53.045,7,GSPro,yes,no,,,12.25,-1.50,3000,,2958,,,,,,"
                         "-2.00,0.75,1.25,0.00,0.50,14.75,1250.00,-3.25,,7,written,,,\r\n"});
    }
    {
        ShotReport shot = FullShot();
        shot.test = true;
        cases.push_back(
            {"a test shot", shot, "GSPro",
             "2026-03-14 09:26:53.045,7,GSPro,yes,yes," + kBallCells + "," + kClubCells +
                 ",7,written,,,\r\n"});
    }
    {
        // "delivered" keeps its meaning for older files: the shot went out.
        const struct {
            Delivery delivery;
            const char* delivered;
            const char* text;
        } deliveries[] = {
            {Delivery::Accepted, "yes", "accepted"}, {Delivery::Refused, "no", "refused"},
            {Delivery::NotSent, "no", "not sent"},   {Delivery::Pending, "no", "pending"},
        };
        // Written is left out here because the first case already covers it, with "yes" in the
        // delivered column.
        for (const auto& d : deliveries) {
            ShotReport shot = FullShot();
            shot.delivery = d.delivery;
            cases.push_back({d.text, shot, "GSPro",
                             std::string("2026-03-14 09:26:53.045,7,GSPro,") + d.delivered + ",no," +
                                 kBallCells + "," + kClubCells + ",7," + d.text + ",,,\r\n"});
        }
    }
    {
        // The device started again: its own id beside the number GSPro got.
        ShotReport shot = FullShot(2);
        shot.shotNumber = 31;
        cases.push_back({"renumbered", shot, "GSPro",
                         "2026-03-14 09:26:53.045,2,GSPro,yes,no," + kBallCells + "," +
                             kClubCells + ",31,written,,,\r\n"});
    }
    {
        // Every output's result, the first's in the columns before too.
        ShotReport shot = FullShot();
        shot.delivery = Delivery::Accepted;
        // The outputs cell joins "name: delivery" pairs with "; ". The reason for a missed shot is
        // not part of it: QueueFull appears only as "not sent".
        shot.outputs = {{"GSPro", kSenderGSpro, true, Delivery::Accepted, ShotReport::Missed::None},
                        {"Coach PC", kSenderGSpro, true, Delivery::NotSent,
                         ShotReport::Missed::QueueFull},
                        {"E6 Connect", kSenderE6, true, Delivery::Written, ShotReport::Missed::None}};
        cases.push_back({"several outputs", shot, "GSPro",
                         "2026-03-14 09:26:53.045,7,GSPro,yes,no," + kBallCells + "," +
                             kClubCells +
                             ",7,accepted,GSPro: accepted; Coach PC: not sent; E6 Connect: written,,\r\n"});
    }
    {
        // The club in hand last; another program's text never a formula.
        const struct {
            const char* club;
            const char* handed;
            const char* cells;
        } clubs[] = {
            {"7I", "rh", "7I,rh"},
            {"W3", "lh", "W3,lh"},  // GSPro's own text, when it maps to no code
            {"=HYPERLINK(\"x\")", "", "\"'=HYPERLINK(\"\"x\"\")\","},
            {"-1", "", "'-1,"},
            {"@SUM", "", "'@SUM,"},
        };
        // A text starting with =, - or @ gets an apostrophe in front so that a spreadsheet does
        // not run it. The CSV quoting comes after that, so =HYPERLINK("x") ends up with the
        // apostrophe inside the outer quotes and its own quotes doubled.
        for (const auto& c : clubs) {
            ShotReport shot = FullShot();
            shot.inHand = {c.club, c.handed};
            cases.push_back({c.club, shot, "GSPro",
                             "2026-03-14 09:26:53.045,7,GSPro,yes,no," + kBallCells + "," +
                                 kClubCells + ",7,written,," + c.cells + "\r\n"});
        }
    }
    cases.push_back({"a name with a comma and quotes", FullShot(), "Bay \"North\", 3",
                     "2026-03-14 09:26:53.045,7,\"Bay \"\"North\"\", 3\",yes,no," + kBallCells +
                         "," + kClubCells + ",7,written,,,\r\n"});
    cases.push_back({"a name with a line break", FullShot(), "Bay\r\n2",
                     "2026-03-14 09:26:53.045,7,\"Bay\r\n2\",yes,no," + kBallCells + "," +
                         kClubCells + ",7,written,,,\r\n"});

    // The header fixes the number of columns, so a row whose quoting breaks is caught even if its
    // text looks right.
    const std::size_t columns = ParseRecord(kHeader).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string row = ShotLog::FormatRow(c.shot, c.simulator);
        EXPECT_EQ(row, c.row);
        // Read back as a spreadsheet would: every column in place, the name whole.
        const std::vector<std::string> fields = ParseRecord(row);
        ASSERT_EQ(fields.size(), columns);
        EXPECT_EQ(fields[2], c.simulator);
    }
}

class ShotLogFileTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running. With an empty folder path, names
    // such as "/data/sevrin/shots.csv" would point to the root of the disk.
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    test::TempFolder folder{"sevrin-shotlog-"};
    test::LogCapture log;
};

TEST_F(ShotLogFileTest, TheHeaderComesOnceAcrossRunsAndMissingFoldersAreMade) {
    const std::string path = folder.Path() + "/data/sevrin/shots.csv";
    ShotReport second = FullShot(8);
    second.simulator = kSenderCreativeGolf;
    {
        ShotLog shotLog(path);
        EXPECT_TRUE(shotLog.IsOpen());
        // The log is still open at this point, so the header must already have been handed to the
        // system and not be waiting in a buffer.
        EXPECT_EQ(FileText(path), kHeader);  // before any shot
        shotLog.OnShotComplete(FullShot(7));
    }
    {
        // Opening the same path again must append after the first run's row, without a second
        // header.
        ShotLog shotLog(path);
        shotLog.OnShotComplete(second);
    }
    EXPECT_EQ(FileText(path), kHeader + kFullRow + ShotLog::FormatRow(second, "Creative Golf"));
    // The comparison above takes its second row from FormatRow with the name passed in; this looks
    // for the literal cells, id 8 beside the name that belongs to kSenderCreativeGolf.
    EXPECT_NE(FileText(path).find(",8,Creative Golf,"), std::string::npos);
    EXPECT_TRUE(log.Err().empty());
}

// The folder and the file are made under the UTF-8 name given, not under
// its bytes read in a code page (Windows).
TEST_F(ShotLogFileTest, AFolderNamedBeyondAsciiIsMadeAndWrittenTo) {
    const std::string path = folder.Path() + "/" + test::kUnicodeName + "/shots.csv";
    {
        ShotLog shotLog(path);
        EXPECT_TRUE(shotLog.IsOpen());
        shotLog.OnShotComplete(FullShot(7));
    }
    // Built from a path made separately from the string given to the log, so a folder created
    // under a garbled name would not be found and the text read would be empty.
    const std::filesystem::path expected =
        std::filesystem::path(folder.Path()) / test::UnicodeNamePath() / "shots.csv";
    std::ifstream in(expected, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              kHeader + kFullRow);
    EXPECT_TRUE(log.Err().empty());
}

// A file begun by an earlier version keeps its header; its new rows follow
// that header's columns and gain the newer cells at the end, so that the
// reader names every cell right. A spreadsheet's saved file with its columns
// moved is written in its own order.
TEST_F(ShotLogFileTest, AnOlderFileKeepsItsColumnsAndGainsTheNewCellsAtTheEnd) {
    const std::string through = "time,shot,simulator,delivered,test,ball speed (mph)";
    ShotReport shot = FullShot();
    shot.inHand = {"9I", "rh"};
    // A row first fills the columns the header names, in the header's order, then gains the
    // columns that follow in the full list. A file ending at ball speed (mph) thus gains
    // everything from 150.94 on. The moved file already has club, so only handedness is added; the
    // columns it lacks from before club, such as ball speed, are not written.
    const struct {
        const char* what;
        std::string existing;
        std::string added;  // what the writer appends
    } cases[] = {
        {"the first version's columns", through + "\r\n2026-01-01 10:00:00.000,1,GSPro,yes,no,90\r\n",
         "2026-03-14 09:26:53.045,7,GSPro,yes,no,93.75,150.94,12.25,-1.50,3000,-501,2958,182.88,"
         "200.00," + kClubCells + ",7,written,,9I,rh\r\n"},
        {"columns up to outputs", kHeader.substr(0, kHeader.find(",club,handed")) + "\r\n",
         kFullRow.substr(0, kFullRow.size() - 3) + "9I,rh\r\n"},
        {"columns a spreadsheet moved, with a byte-order mark",
         "\xEF\xBB\xBFshot,time,carry (m),club\r\n", "7,2026-03-14 09:26:53.045,182.88,9I,rh\r\n"},
        {"a last line without its end", through + "\r\n2026-01-01 10:00:00.000,1",
         "\r\n2026-03-14 09:26:53.045,7,GSPro,yes,no,93.75,150.94,12.25,-1.50,3000,-501,2958,"
         "182.88,200.00," + kClubCells + ",7,written,,9I,rh\r\n"},
    };
    // In the second case, cutting 3 characters from the full row removes its last comma and the
    // CRLF. What is left ends in ",7,written,,", so the 9I lands in the club column, after an
    // empty outputs cell. In the last case the added text starts with a CRLF, without which the
    // new row would run on from the unfinished one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Write("old.csv", c.existing);
        {
            ShotLog shotLog(path);
            shotLog.OnShotComplete(shot);
        }
        // The old content has to be unchanged to the byte, including the byte-order mark and the
        // unfinished line.
        EXPECT_EQ(FileText(path), c.existing + c.added);
        // In the first file the header stops long before carry, club and handedness, so the reader
        // must place these unnamed cells by the same rule the writer used.
        ShotLogReader reader(path);
        std::string error;
        ASSERT_TRUE(reader.Refresh(error)) << error;
        ASSERT_FALSE(reader.Rows().empty());
        EXPECT_EQ(reader.Rows().back().Club(), "9I");
        EXPECT_EQ(reader.Rows().back().handed, 'r');
        EXPECT_DOUBLE_EQ(reader.Rows().back().Value(ShotValue::CarryM), 182.88);
    }
    EXPECT_TRUE(log.Err().empty());
}

TEST_F(ShotLogFileTest, AnEmptyFileGetsTheHeader) {
    const std::string path = folder.Write("shots.csv", "");
    {
        ShotLog shotLog(path);
        shotLog.OnShotComplete(FullShot());
    }
    EXPECT_EQ(FileText(path), kHeader + kFullRow);
}

// The facet a German desktop's C++ locale would bring.
struct CommaDecimalPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds group sizes as character values: "\3" means groups of three digits, and the
    // last size repeats for all further groups.
    std::string do_grouping() const override { return "\3"; }
};

// Puts back the process's C and C++ locales.
class LocaleRestorer {
public:
    // std::locale::global returns the locale it replaces, so the classic one is installed for a
    // moment to get hold of the current one, which the body then puts back.
    LocaleRestorer()
        : m_previous(std::locale::global(std::locale::classic())),
          m_previousC(std::setlocale(LC_NUMERIC, nullptr)) {
        std::locale::global(m_previous);
    }
    ~LocaleRestorer() {
        std::setlocale(LC_NUMERIC, m_previousC.c_str());
        std::locale::global(m_previous);
    }
    LocaleRestorer(const LocaleRestorer&) = delete;
    LocaleRestorer& operator=(const LocaleRestorer&) = delete;

private:
    std::locale m_previous;
    // A copy, because a later setlocale call may overwrite the text that its returned pointer
    // refers to.
    std::string m_previousC;
};

TEST_F(ShotLogFileTest, NumbersKeepTheirPointUnderACommaCppLocale) {
    // Declared first so that the locales are put back on every way out, including an assertion
    // that returns early; otherwise later tests in the process would run with a decimal comma.
    const LocaleRestorer restorer;
    // The new locale takes ownership of the facet and deletes it along with the last locale that
    // uses it, so there is no delete here.
    std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint));
    // The locale does bite where streams are used.
    std::ostringstream stream;
    stream << 1250.5;
    ASSERT_EQ(stream.str(), "1.250,5");

    const std::string path = folder.Path() + "/shots.csv";
    {
        ShotLog shotLog(path);
        shotLog.OnShotComplete(FullShot());
    }
    EXPECT_EQ(FileText(path), kHeader + kFullRow);
}

TEST_F(ShotLogFileTest, NumbersKeepTheirPointUnderAGermanCLocale) {
    const LocaleRestorer restorer;
    // A null result means the locale is not installed and nothing was changed, so skipping leaves
    // the process as it was.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this system";
    }
    // Shows that the C locale really prints a comma; without this the row comparison could pass
    // without testing anything.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    ASSERT_STREQ(text, "1,5");
    EXPECT_EQ(ShotLog::FormatRow(FullShot(), "GSPro"), kFullRow);
}

TEST_F(ShotLogFileTest, AFileThatCannotBeOpenedIsReportedOnceAndShotsAreDropped) {
    const std::string blocker = folder.Write("plain-file", "x");
    struct Case {
        std::string path;
        std::string line;  // the stderr line starts with it
    };
    // Three ways to fail: a folder is needed where a plain file stands, the path is itself a
    // folder, and the name is empty.
    const Case cases[] = {
        {blocker + "/shots.csv", "shot log '" + blocker +
                                     "/shots.csv' cannot be opened: cannot create folder '" +
                                     blocker + "': "},
        {folder.Path(), "shot log '" + folder.Path() + "' cannot be opened: "},
        {"", "shot log '' cannot be opened: no file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared before the log is made, because the single line counted below covers the opening
        // as well as both shots.
        log.Clear();
        ShotLog shotLog(c.path);
        EXPECT_FALSE(shotLog.IsOpen());
        shotLog.OnShotComplete(FullShot(1));
        shotLog.OnShotComplete(FullShot(2));
        ASSERT_EQ(log.Err().size(), 1u);
        // rfind with position 0 tests only the start of the line. The system's own reason may
        // follow it, and its wording differs between platforms.
        EXPECT_EQ(log.Err()[0].rfind(c.line, 0), 0u) << log.Err()[0];
        EXPECT_EQ(log.Err()[0].find('\n'), std::string::npos);
    }
    EXPECT_EQ(FileText(blocker), "x");
}

TEST_F(ShotLogFileTest, AFailedWriteIsReportedOnce) {
    // On Linux this device can be opened but every write to it fails as if the disk were full,
    // which separates "cannot be written" from "cannot be opened".
    const std::string full = "/dev/full";
    if (!std::filesystem::exists(full)) GTEST_SKIP() << "no " << full << " here";
    ShotLog shotLog(full);  // the header already fails
    shotLog.OnShotComplete(FullShot(1));
    shotLog.OnShotComplete(FullShot(2));
    EXPECT_FALSE(shotLog.IsOpen());
    ASSERT_EQ(log.Err().size(), 1u);
    EXPECT_EQ(log.Err()[0].rfind("shot log '/dev/full' cannot be written: ", 0), 0u)
        << log.Err()[0];
}

TEST_F(ShotLogFileTest, RowsFromSeveralThreadsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kShotsEach = 50;
    const std::string path = folder.Path() + "/shots.csv";
    // Made here: std::mktime is not for several threads at once.
    std::vector<ShotReport> shots;
    for (int id = 0; id < kThreads * kShotsEach; ++id) shots.push_back(FullShot(id));
    {
        ShotLog shotLog(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop goes on changing t. Each
            // thread takes its own 50 shots, thread 2 those from 100 to 149, and the shared vector
            // is only read.
            threads.emplace_back([&shotLog, &shots, t] {
                for (int n = 0; n < kShotsEach; ++n) {
                    shotLog.OnShotComplete(shots[t * kShotsEach + n]);
                }
            });
        }
        // All threads are joined before the block ends, since they use shotLog by reference and it
        // is destroyed there.
        for (std::thread& thread : threads) thread.join();
    }

    const std::string text = FileText(path);
    ASSERT_EQ(text.rfind(kHeader, 0), 0u);
    std::set<std::string> rows;
    std::size_t count = 0;
    // Cutting at each CRLF is enough because none of these rows has a quoted line break. The CRLF
    // stays with the row, so that it equals FormatRow's text.
    for (std::size_t at = kHeader.size(); at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        rows.insert(text.substr(at, end + 2 - at));
        ++count;
        at = end + 2;
    }
    // The threads may write in any order, so rows are looked up in a set. With 200 rows counted
    // and 200 different expected rows all found, none can be torn, missing or written twice.
    EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kShotsEach));
    for (const ShotReport& shot : shots) {
        EXPECT_EQ(rows.count(ShotLog::FormatRow(shot, "GSPro")), 1u) << shot.ball.shotId;
    }
}

}  // namespace
}  // namespace sevrin
