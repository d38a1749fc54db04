/*
 * Feeds the reader CSV text and checks the records that come out. The strings at the top imitate
 * the layouts the log has had, and the first group of tests hands them to ReadText from memory.
 * The second group works on a real file through a fixture and calls Refresh after each change to
 * see what is taken as new. Under a known header, a row that cannot be read is expected to be
 * counted and dropped while its neighbours stay.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures/TempFolder.h"
#include "history/ShotLogColumns.h"
#include "history/ShotLogReader.h"
#include "history/ShotTime.h"

namespace sevrin {
namespace {

using V = ShotValue;

// These five cells and the 21 measurements make the first layout's 26 columns; today's layout has
// 28 and the newest 31. Some of the cases below depend on these counts.
const std::string kLead = "time,shot,simulator,delivered,test,";
const std::string kNumbers =
    "ball speed (mph),ball speed (km/h),launch angle (deg),direction (deg),total spin (rpm),"
    "side spin (rpm),back spin (rpm),carry (m),carry (yd),club speed (km/h),club speed (mph),"
    "smash,face to target (deg),face to path (deg),club path (deg),attack angle (deg),"
    "lie (deg),loft (deg),close rate,impact x (mm),impact y (mm)";
// The first version's header, today's, and one with the columns added since.
const std::string kFirstHeader = kLead + kNumbers + "\r\n";
const std::string kTodayHeader = kLead + kNumbers + ",number sent,delivery\r\n";
const std::string kNewHeader = kLead + kNumbers + ",number sent,delivery,outputs,club,handed\r\n";

// These nine cells and the twelve of kClub fill the 21 columns of kNumbers in order, so a column
// added there needs a value here too. The units agree: 93.75 mph times 1.61 is 150.94 km/h, and
// 200 yd times 0.9144 is 182.88 m.
const std::string kBall = "93.75,150.94,12.25,-1.50,3000,-501,2958,182.88,200.00";
const std::string kClub = "161.00,100.00,1.45,-2.00,0.75,1.25,-3.50,0.50,14.75,1250.00,-3.25,4.50";
const std::string kNoClub = ",,,,,,,,,,,";

// The number goes into the shot column only. This layout has no number sent, which is why such a
// row is expected to read back as number -1.
std::string FirstRow(const std::string& time, int shot) {
    return time + "," + std::to_string(shot) + ",GSPro,yes,no," + kBall + "," + kClub;
}
std::string TodayRow(const std::string& time, int shot, const char* delivery = "written") {
    return FirstRow(time, shot) + "," + std::to_string(shot) + "," + delivery;
}
// The outputs cell holds a comma, so it is quoted; splitting on bare commas would push club and
// handed one cell to the right.
std::string NewRow(const std::string& time, int shot, const std::string& club,
                   const std::string& handed) {
    return TodayRow(time, shot, "accepted") + ",\"GSPro: accepted, E6: not sent\"," + club + "," +
           handed;
}

const char* const kT1 = "2026-03-14 09:26:53.045";
const char* const kT2 = "2026-03-14 09:27:10.500";
const char* const kT3 = "2026-03-14 09:28:00.000";

// The number is -1 when the row has no number sent. The handed value is 0 without such a cell,
// otherwise a lower-case l or r.
struct Expected {
    std::int64_t number;
    const char* club;
    char handed;
    ShotDelivery delivery;
};

void ExpectRows(const ShotLogReader& reader, const std::vector<Expected>& expected,
                const std::string& name) {
    ASSERT_EQ(reader.Rows().size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ShotRecord& row = reader.Rows()[i];
        EXPECT_EQ(row.number, expected[i].number) << name << " row " << i;
        EXPECT_EQ(row.Club(), expected[i].club) << name << " row " << i;
        EXPECT_EQ(row.handed, expected[i].handed) << name << " row " << i;
        EXPECT_EQ(row.delivery, expected[i].delivery) << name << " row " << i;
        // The ball's cells land in the right values whatever the layout.
        EXPECT_EQ(row.hundredths[static_cast<int>(V::CarryM)], 18288) << name;
        // Values are kept as whole hundredths: -1.50 becomes -150 and 3000 becomes 300000. ImpactY
        // is the last of the 21 measurements, so a row read one cell out of step fails there too.
        EXPECT_EQ(row.hundredths[static_cast<int>(V::Direction)], -150) << name;
        EXPECT_EQ(row.hundredths[static_cast<int>(V::BallSpeedKmh)], 15094) << name;
        EXPECT_EQ(row.hundredths[static_cast<int>(V::TotalSpin)], 300000) << name;
        EXPECT_EQ(row.hundredths[static_cast<int>(V::ImpactY)], 450) << name;
        EXPECT_TRUE(row.delivered) << name;
        EXPECT_FALSE(row.test) << name;
    }
}

TEST(ShotLogReaderTest, ReadsEveryLayoutAnyVersionWroteByTheHeadersNames) {
    using D = ShotDelivery;
    // The header has 26 names while the later rows have 28 and 31 cells, so the two and five extra
    // cells must be understood without names of their own.
    const std::string firstThenNew =  // a file begun by the first version, written on since
        kFirstHeader + FirstRow(kT1, 1) + "\r\n" + TodayRow(kT2, 2) + "\r\n" +
        NewRow(kT3, 3, "7I", "rh") + "\r\n";
    // A spreadsheet moved columns, dropped some and added its own.
    const std::string moved =
        "club,notes,time,number sent,delivery,delivered,test," + kNumbers + ",handed\r\n" +
        "PW,\"good, one\"," + kT1 + ",4,refused,yes,no," + kBall + "," + kClub + ",lh\r\n";
    const struct {
        const char* name;
        std::string text;
        std::vector<Expected> rows;
    } cases[] = {
        {"first version", kFirstHeader + FirstRow(kT1, 1) + "\r\n", {{-1, "", 0, D::Unknown}}},
        {"today", kTodayHeader + TodayRow(kT1, 5) + "\r\n", {{5, "", 0, D::Written}}},
        {"with club and handed", kNewHeader + NewRow(kT1, 6, "DR", "lh") + "\r\n",
         {{6, "DR", 'l', D::Accepted}}},
        {"begun long ago", firstThenNew,
         {{-1, "", 0, D::Unknown}, {2, "", 0, D::Written}, {3, "7I", 'r', D::Accepted}}},
        {"moved by a spreadsheet", moved, {{4, "PW", 'l', D::Refused}}},
        {"LF line ends and a byte-order mark",
         "\xEF\xBB\xBF" + kTodayHeader.substr(0, kTodayHeader.size() - 2) + "\n" +
             TodayRow(kT1, 7) + "\n\n",
         {{7, "", 0, D::Written}}},
    };
    for (const auto& c : cases) {
        ShotLogReader reader("unused");
        reader.ReadText(c.text);
        EXPECT_EQ(reader.Broken(), 0u) << c.name;
        ExpectRows(reader, c.rows, c.name);
    }
}

TEST(ShotLogReaderTest, ClubCellsAreCodesOrNoClubAndHandednessEitherCase) {
    // An unknown code such as XX or 10I costs only the club: the row stays, with an empty club.
    // Letter and digit may come in either order, so I7 gives 7I, and blanks inside the quotes are
    // trimmed.
    const struct {
        const char* cell;
        const char* club;
    } clubs[] = {
        {"7I", "7I"}, {"I7", "7I"},  {"W3", "3W"}, {"pt", "PT"},          {"MD", "MD"},
        {"", ""},     {"XX", ""},    {"10I", ""},  {"<img src=x>", ""},   {"\" DR \"", "DR"},
    };
    for (const auto& c : clubs) {
        ShotLogReader reader("unused");
        reader.ReadText(kNewHeader + NewRow(kT1, 1, c.cell, "RH") + "\r\n");
        ASSERT_EQ(reader.Rows().size(), 1u) << c.cell;
        EXPECT_EQ(reader.Rows()[0].Club(), c.club) << c.cell;
        EXPECT_EQ(reader.Rows()[0].handed, 'r');
    }
}

TEST(ShotLogReaderTest, BrokenRowsAreCountedAndSkippedAndTheRestIsRead) {
    const std::string good1 = TodayRow(kT1, 1);
    const std::string good2 = TodayRow(kT3, 3);
    const struct {
        const char* name;
        std::string row;
    } broken[] = {
        {"a bad time", TodayRow("14/03/2026 09:27", 2)},
        {"no time", TodayRow("", 2)},
        {"a word for a number", "2026-03-14 09:27:00.000,2,GSPro,yes,no,"
                                "93.75,150.94,12.25,-1.50,3000,-501,2958,far,200.00," +
                                    kClub + ",2,written"},
        {"a row cut short and the next glued to it",
         TodayRow(kT2, 2).substr(0, 60) + TodayRow(kT2, 2)},
        {"more cells than names", TodayRow(kT2, 2) + ",x,y,z,w"},
        {"text after a closing quote", "\"" + std::string(kT2) + "\"x" + TodayRow(kT2, 2).substr(23)},
        {"a shot number that is not one", FirstRow(kT2, 2) + ",-2,written"},
    };
    for (const auto& b : broken) {
        ShotLogReader reader("unused");
        reader.ReadText(kTodayHeader + good1 + "\r\n" + b.row + "\r\n" + good2 + "\r\n");
        EXPECT_EQ(reader.Broken(), 1u) << b.name;
        EXPECT_EQ(reader.FirstBrokenLine(), 3u) << b.name;
        ASSERT_EQ(reader.Rows().size(), 2u) << b.name;
        EXPECT_EQ(reader.Rows()[0].number, 1) << b.name;
        EXPECT_EQ(reader.Rows()[1].number, 3) << b.name;
        EXPECT_EQ(reader.Rows()[1].line, 4u) << b.name;
    }
}

TEST(ShotLogReaderTest, AFileWithoutAHeaderNamingTimeHasNoRows) {
    for (const std::string& text : {TodayRow(kT1, 1) + "\r\n" + TodayRow(kT2, 2) + "\r\n",
                                    std::string("when,what\r\n1,2\r\n")}) {
        ShotLogReader reader("unused");
        reader.ReadText(text);
        EXPECT_FALSE(reader.HeaderKnown());
        EXPECT_TRUE(reader.Rows().empty());
        EXPECT_GE(reader.Broken(), 1u);
    }
}

TEST(ShotLogReaderTest, AFileWithOnlyTheGolfersUnitsGivesTheDevicesUnits) {
    // 100 mph gives 161.00 km/h and 50 mph gives 80.50, so the factor is 1.61; 1.609344 would give
    // 160.93. 200 yd gives 182.88 m at 0.9144.
    const std::string text =
        "time,ball speed (mph),carry (yd),club speed (mph)\r\n" + std::string(kT1) +
        ",100.00,200.00,50.00\r\n";
    ShotLogReader reader("unused");
    reader.ReadText(text);
    ASSERT_EQ(reader.Rows().size(), 1u);
    const ShotRecord& row = reader.Rows()[0];
    EXPECT_EQ(row.hundredths[static_cast<int>(V::BallSpeedKmh)], 16100);
    EXPECT_EQ(row.hundredths[static_cast<int>(V::CarryM)], 18288);
    EXPECT_EQ(row.hundredths[static_cast<int>(V::ClubSpeedKmh)], 8050);
    // A column the file lacks is absent, not zero: Has is false and Value is NaN.
    EXPECT_FALSE(row.Has(V::LaunchAngle));
    EXPECT_TRUE(std::isnan(row.Value(V::LaunchAngle)));
}

class ShotLogFileTest : public ::testing::Test {
protected:
    void Write(const std::string& text) { m_path = m_folder.Write("shots.csv", text); }
    void Append(const std::string& text) {
        // Binary mode keeps the line ends as written, and the temporary stream closes at the end
        // of the statement, so the bytes are in the file before the next Refresh.
        std::ofstream(m_path, std::ios::binary | std::ios::app) << text;
    }
    std::size_t Refresh(ShotLogReader& reader) {
        std::string error;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a count.
        EXPECT_TRUE(reader.Refresh(error)) << error;
        return reader.Rows().size();
    }

    test::TempFolder m_folder;
    std::string m_path;
};

TEST_F(ShotLogFileTest, ReadsOnlyWhatWasAddedAndAHalfWrittenRowOnce) {
    Write(kTodayHeader + TodayRow(kT1, 1) + "\r\n");
    ShotLogReaderOptions options;
    options.chunkBytes = 7;  // records across many reads
    ShotLogReader reader(m_path, options);
    EXPECT_EQ(Refresh(reader), 1u);
    EXPECT_EQ(Refresh(reader), 1u);

    // A row on its way: seen without its line end, never twice.
    const std::string row2 = TodayRow(kT2, 2);
    Append(row2);
    EXPECT_EQ(Refresh(reader), 2u);
    // The line end completes row 2 without adding it again. The 40 characters after it stop at the
    // first digit of the ball speed, so this tail has 6 cells and must be held back, neither a row
    // nor broken.
    Append("\r\n" + TodayRow(kT3, 3).substr(0, 40));
    EXPECT_EQ(Refresh(reader), 2u);  // not yet: it is still being written
    EXPECT_EQ(reader.Broken(), 0u);
    Append(TodayRow(kT3, 3).substr(40) + "\r\n");
    EXPECT_EQ(Refresh(reader), 3u);
    EXPECT_EQ(reader.Broken(), 0u);
    EXPECT_EQ(reader.Rows()[2].number, 3);
    EXPECT_EQ(reader.Rows()[2].line, 4u);
}

TEST_F(ShotLogFileTest, AReplacedOrShortenedFileIsReadAgainFromTheStart) {
    Write(kTodayHeader + TodayRow(kT1, 1) + "\r\n" + TodayRow(kT2, 2) + "\r\n");
    ShotLogReader reader(m_path);
    EXPECT_EQ(Refresh(reader), 2u);

    Write(kNewHeader + NewRow(kT3, 9, "SW", "rh") + "\r\n");  // shorter
    ASSERT_EQ(Refresh(reader), 1u);
    EXPECT_EQ(reader.Rows()[0].Club(), "SW");

    // As long as before, or longer, but not what was read: a new file too.
    Write(kNewHeader + NewRow(kT3, 8, "LW", "rh") + "\r\n" + NewRow(kT3, 7, "GW", "lh") + "\r\n");
    // Header and time are the same as in the file just read, and the first difference is the shot
    // number, 8 instead of 9, so neither the size nor the opening bytes give the change away.
    ASSERT_EQ(Refresh(reader), 2u);
    EXPECT_EQ(reader.Rows()[0].Club(), "LW");

    std::filesystem::remove(m_path);
    EXPECT_EQ(Refresh(reader), 0u);  // a missing file is an empty log
}

TEST_F(ShotLogFileTest, AFileThatCannotBeReadSaysWhy) {
    // Refresh is called directly because the helper expects success. Unlike a missing file, a path
    // that exists but cannot be read is a failure.
    ShotLogReader reader(m_folder.Path());  // a folder
    std::string error;
    EXPECT_FALSE(reader.Refresh(error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace sevrin
