/*
 * Exercises ShotSource, which hands out shots as steps of labelled JSON messages, either generated
 * from options or read from a file of JSON lines. Most tests drain a source through Next until it
 * returns false and then compare the collected steps; generated bodies also go through
 * DeviceProtocol, so producer and parser are checked against each other. File tests first write a
 * temporary file and load it with FromFile, which reports a problem through a false result and an
 * error text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "device_link/DeviceProtocol.h"
#include "emulator/ShotSource.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "fixtures/UnicodeName.h"

namespace sevrin {
namespace {

// Relies on Next returning false once nothing is left. The same vector goes into each call and is
// copied into the result, so Next has to replace its contents; if it appended, the exact step
// sizes checked below would not hold.
std::vector<std::vector<ShotSource::Message>> Drain(ShotSource& source) {
    std::vector<std::vector<ShotSource::Message>> steps;
    std::vector<ShotSource::Message> step;
    while (source.Next(step)) steps.push_back(step);
    return steps;
}

TEST(ShotSourceTest, GeneratedShotsAreBallThenClubWithRealisticStringValues) {
    ShotSourceOptions options;
    options.shots = 30;
    options.firstShotId = 41;
    ShotSource source(options);
    const auto steps = Drain(source);
    ASSERT_EQ(steps.size(), 30u);
    EXPECT_TRUE(source.Done());

    const DeviceProtocol codec;
    test::LogCapture capture;  // any codec error line would show up here
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Ids count up from firstShotId, so step 0 is shot 41 and step 29 is shot 70.
        const std::string id = std::to_string(41 + i);
        ASSERT_EQ(steps[i].size(), 2u);
        EXPECT_EQ(steps[i][0].label, "Ball " + id);
        EXPECT_EQ(steps[i][1].label, "Club " + id);
        for (const auto& message : steps[i]) {
            const auto body = nlohmann::json::parse(message.body);
            // Numbers must travel as JSON strings here; a bare number in Data fails even if the
            // codec could read it.
            for (const auto& value : body["Data"]) EXPECT_TRUE(value.is_string()) << message.body;
        }
        ASSERT_EQ(codec.GetMessageType(steps[i][0].body), "Ball");
        ASSERT_EQ(codec.GetMessageType(steps[i][1].body), "Club");
        const BallData ball = codec.ParseBallData(steps[i][0].body);
        const ClubData club = codec.ParseClubData(steps[i][1].body);
        EXPECT_EQ(ball.shotId, static_cast<int32_t>(41 + i));
        EXPECT_GT(ball.speed, 60.f);  // mph
        EXPECT_LT(ball.speed, 190.f);
        EXPECT_GT(ball.launchAngle, 5.f);
        EXPECT_LT(ball.launchAngle, 35.f);
        EXPECT_GT(ball.backSpin, 1500.f);
        EXPECT_LT(ball.backSpin, 11000.f);
        // Total spin combines backspin with sidespin, so it cannot be smaller than the backspin
        // alone. The slack of 1 leaves room for rounding.
        EXPECT_GE(ball.totalSpin, ball.backSpin - 1.f);
        EXPECT_GT(ball.carry, 60.f);
        EXPECT_LT(ball.carry, 300.f);
        EXPECT_GT(club.speed, 90.f);  // km/h
        EXPECT_LT(club.speed, 180.f);
        // The two speeds parsed above are in different units, mph and km/h, so smash gets its own
        // range instead of being compared with their plain quotient.
        EXPECT_GT(club.smash, 1.1f);
        EXPECT_LT(club.smash, 1.55f);
    }
    EXPECT_TRUE(capture.Out().empty());
}

TEST(ShotSourceTest, ShotIdsStopAtTheLargestNumberTheBridgeReads) {
    ShotSourceOptions options;
    options.shots = 3;
    // One below the int32 maximum: the second shot reaches the limit and the third has no higher
    // number to take.
    options.firstShotId = 2147483646;
    ShotSource source(options);
    const auto steps = Drain(source);
    ASSERT_EQ(steps.size(), 3u);
    const DeviceProtocol codec;
    // The id stays at the maximum for every later shot. Wrapping round would give a negative id,
    // and going on in 64 bits a number that does not fit shotId.
    const char* const expected[] = {"2147483646", "2147483647", "2147483647"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i][0].label, std::string("Ball ") + expected[i]);
        EXPECT_EQ(codec.ParseBallData(steps[i][0].body).shotId,
                  static_cast<int32_t>(std::stoll(expected[i])));
    }
}

TEST(ShotSourceTest, SameSeedSameShotsOtherSeedOtherShots) {
    ShotSourceOptions a;
    a.shots = 3;
    // Copied before the seed changes, so the seed is the only difference between the two option
    // sets.
    ShotSourceOptions b = a;
    b.seed = 2;
    ShotSource first(a), again(a), other(b);
    const auto x = Drain(first), y = Drain(again), z = Drain(other);
    ASSERT_EQ(x.size(), 3u);
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i][0].body, y[i][0].body);
        EXPECT_EQ(x[i][1].body, y[i][1].body);
        EXPECT_NE(x[i][0].body, z[i][0].body);
    }
    ShotSourceOptions none;
    // Zero means no shots at all, not an endless source: the very first Next already returns
    // false.
    none.shots = 0;
    ShotSource empty(none);
    std::vector<ShotSource::Message> step;
    EXPECT_FALSE(empty.Next(step));
}

// Holds the folder object together with the path, so the file's folder lives as long as the test
// uses the path.
class ShotsFile {
public:
    explicit ShotsFile(const std::string& text) : m_path(m_folder.Write("shots.jsonl", text)) {}
    const std::string& Path() const { return m_path; }

private:
    // Must stay declared before m_path: members are initialised in declaration order, and m_path
    // gets its value from a call on m_folder.
    test::TempFolder m_folder{"sevrin-shots-"};
    std::string m_path;
};

TEST(ShotSourceTest, FileLinesAreGroupedIntoStepsAtEachBall) {
    const std::string lcd =
        R"({"Type":"LcdState","Data":{"flags":"3","nums":"0","placement":["0","0","9"]}})";
    const std::string ball1 = R"({"Type":"Ball","Data":{"ShotID":"5","Speed_kph":"161"}})";
    const std::string club1 = R"({"Type":"Club","Data":{"Speed_kph":"150.0"}})";
    // The space after the comma would vanish if the line were parsed and dumped again, so this
    // line shows whether the original text is kept.
    const std::string ball2 = R"({"Type":"Ball", "Data":{"ShotID":"6"}})";
    // Mixes what a hand-edited file may hold: a CR LF ending, a blank line, trailing spaces and a
    // last line without a newline. None of it may show up in a body or make a step of its own.
    ShotsFile file(lcd + "\r\n\n" + ball1 + "\n" + club1 + "  \n" + ball2);

    ShotSource source;
    std::string error;
    ASSERT_TRUE(ShotSource::FromFile(file.Path(), -1, source, error)) << error;
    const auto steps = Drain(source);
    // A Ball opens a new step and what follows joins it. What comes before the first Ball forms
    // its own step, which gives LcdState, then Ball 5 with its Club, then Ball 6.
    ASSERT_EQ(steps.size(), 3u);
    ASSERT_EQ(steps[0].size(), 1u);
    EXPECT_EQ(steps[0][0].body, lcd);
    EXPECT_EQ(steps[0][0].label, "LcdState");
    ASSERT_EQ(steps[1].size(), 2u);
    EXPECT_EQ(steps[1][0].body, ball1);
    // The label carries the ShotID when the message has one; club1 has none, so its label is the
    // bare type.
    EXPECT_EQ(steps[1][0].label, "Ball 5");
    EXPECT_EQ(steps[1][1].body, club1);
    EXPECT_EQ(steps[1][1].label, "Club");
    ASSERT_EQ(steps[2].size(), 1u);
    EXPECT_EQ(steps[2][0].body, ball2);  // sent as written

    ShotSource limited;
    // The limit counts steps, not messages: 2 keeps the LcdState step and the Ball 5 step, three
    // messages together. The -1 used above sets no limit.
    ASSERT_TRUE(ShotSource::FromFile(file.Path(), 2, limited, error));
    EXPECT_EQ(Drain(limited).size(), 2u);
}

// --shots-file gives the name as UTF-8; the file under that very name is read.
TEST(ShotSourceTest, AFileInAFolderNamedBeyondAsciiIsRead) {
    test::TempFolder folder{"sevrin-shots-"};
    ASSERT_FALSE(folder.Path().empty());
    const std::filesystem::path dir =
        std::filesystem::path(folder.Path()) / test::UnicodeNamePath();
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    const std::string ball = R"({"Type":"Ball","Data":{"ShotID":"9"}})";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before FromFile opens it.
    std::ofstream(dir / "shots.jsonl", std::ios::binary) << ball << "\n";

    ShotSource source;
    std::string error;
    // The folder was created through a filesystem path, but the name is passed here as UTF-8
    // bytes. On Windows a narrow string is otherwise taken in the system code page and would name
    // another folder.
    ASSERT_TRUE(ShotSource::FromFile(folder.Path() + "/" + test::kUnicodeName + "/shots.jsonl", -1,
                                     source, error))
        << error;
    const auto steps = Drain(source);
    ASSERT_EQ(steps.size(), 1u);
    ASSERT_EQ(steps[0].size(), 1u);
    EXPECT_EQ(steps[0][0].label, "Ball 9");
}

TEST(ShotSourceTest, BadFilesAreRejectedNamingTheLine) {
    struct Case {
        std::string text;
        std::string problem;
    };
    const Case cases[] = {
        {"{\"Type\":\"Ball\"}\nnot json\n", "line 2: not valid JSON"},
        {"[1,2]\n", "line 1: not a JSON object with a string \"Type\""},
        {"{\"Type\":5}\n", "line 1: not a JSON object with a string \"Type\""},
        {"{\"Data\":{}}\n", "line 1: not a JSON object with a string \"Type\""},
    };
    for (const Case& c : cases) {
        ShotsFile file(c.text);
        ShotSource source;
        std::string error;
        EXPECT_FALSE(ShotSource::FromFile(file.Path(), -1, source, error)) << c.text;
        EXPECT_EQ(error, "shots file " + file.Path() + " " + c.problem);
    }
    ShotSource source;
    std::string error;
    EXPECT_FALSE(ShotSource::FromFile("/nonexistent/shots.jsonl", -1, source, error));
    // Without a line to blame, a colon follows the path directly; the cases above have a space and
    // the line number there instead.
    EXPECT_EQ(error, "shots file /nonexistent/shots.jsonl: cannot be read");
}

}  // namespace
}  // namespace sevrin
