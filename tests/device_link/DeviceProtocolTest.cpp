/*
 * Checks how DeviceProtocol builds requests and turns the device's JSON bodies into records, and
 * what it does with bad ones. A body goes to a decoder as text, or through Read first, whose
 * Message the same decoders take; both ways must agree. A failure is not thrown to the caller: the
 * decoder returns what it had filled so far and logs one line with the body. Many tests therefore
 * open a LogCapture before the call and check the values and the lines together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "device_link/DeviceProtocol.h"
#include "fixtures/LogCapture.h"

namespace sevrin {
namespace {

// Start of the line logged for a failure. The body follows as it came, unless it holds control
// characters or is too long.
const std::string kErrorPrefix = "json parse error ! -< ";

TEST(DeviceProtocolTest, DiscoveryRequestIsTheExact28Bytes) {
    const std::string request = DeviceProtocol().BuildDiscoveryRequest();
    // The prefix counts the JSON alone, not itself: 24 bytes of JSON plus 4 digits make the 28
    // checked below.
    EXPECT_EQ(request, "0024{\"Type\":\"GetDevLiveEth\"}");
    EXPECT_EQ(request.size(), 28u);
}

TEST(DeviceProtocolTest, LengthPrefixPadsToFourDigitsAndNeverTruncates) {
    struct Case {
        std::size_t length;
        std::string prefix;
    };
    // Four digits are a minimum width and not a limit. A length of 12345 gives five digits, as
    // cutting it would announce the wrong number of bytes.
    for (const Case& c : {Case{0, "0000"}, Case{7, "0007"}, Case{123, "0123"}, Case{9999, "9999"},
                          Case{12345, "12345"}}) {
        const std::string json(c.length, 'x');
        EXPECT_EQ(DeviceProtocol::AddLengthPrefix(json), c.prefix + json) << c.length;
    }
}

TEST(DeviceProtocolTest, MessageTypeOrEmptyWithTheErrorLine) {
    struct Case {
        std::string body;
        std::string type;  // empty: a failure with the error line
    };
    // Besides broken JSON, these count as failures: text or a comment after the object, a top
    // level that is no object, and a Type that is absent or not a string.
    const Case cases[] = {
        {R"({"Type":"Ball","Data":{}})", "Ball"},
        {R"({"Type":"ball"})", "ball"},  // case is kept; it matches no kind
        {R"({"Type":""})", ""},          // empty type, but no failure: checked below
        {"", ""},
        {"not json", ""},
        {R"({"Type":"Ball"} trailing)", ""},
        {R"({"Type":"Ball"} /* comment */)", ""},
        {R"(["Type"])", ""},
        {"42", ""},
        {R"("Ball")", ""},
        {"true", ""},
        {"null", ""},
        {R"({"Data":{}})", ""},
        {R"({"Type":null})", ""},
        {R"({"Type":7})", ""},
    };
    for (const Case& c : cases) {
        // An empty result has two meanings, a failure or a Type that really is empty. Only the log
        // line tells them apart, so the one body with an empty Type is taken out here.
        const bool failure = c.type.empty() && c.body != R"({"Type":""})";
        const std::vector<std::string> lines =
            failure ? std::vector<std::string>{kErrorPrefix + c.body} : std::vector<std::string>{};
        {
            // The inner block ends this capture before the next one starts, so each call is
            // checked against its own lines.
            test::LogCapture capture;
            EXPECT_EQ(DeviceProtocol().GetMessageType(c.body), c.type) << c.body;
            EXPECT_EQ(capture.Out(), lines) << c.body;
        }
        // Read once, the same type and the same line.
        test::LogCapture capture;
        EXPECT_EQ(DeviceProtocol().Read(c.body).Type(), c.type) << c.body;
        EXPECT_EQ(capture.Out(), lines) << c.body;
    }
}

// A body read once gives each decoder what it gives from the text, the
// error line included.
TEST(DeviceProtocolTest, ABodyReadOnceDecodesAsItsText) {
    // Every body goes through all three decoders, whatever its Type says, so a ball body must also
    // give the club and LCD decoders the same outcome both ways. The list mixes good bodies with
    // unreadable numbers, values of the wrong JSON kind, and Data that is absent or no object.
    const std::string bodies[] = {
        R"({"Type":"Ball","Data":{"ShotID":"7","Speed_kph":"241.5","Azimuth_deg":"-1.5","Launch_deg":"12.25","TotalSpin_rpm":"3000","BackSpin_rpm":"2958","SideSpin_rpm":"-500","FlightCarry_meters":"200"}})",
        R"({"Type":"Ball","Data":{"ShotID":"8","Speed_kph":"x","Launch_deg":"12.25"}})",
        R"({"Type":"Club","Data":{"Smash":"1.45","Speed_kph":"161","FaceToTarget":"2","Loft":"14.75","hitLocY_mm":"-2"}})",
        R"({"Type":"Club","Data":{"Speed_kph":7}})",
        R"({"Type":"LcdState","Data":{"flags":"7","nums":"1","placement":["0","5","9"]}})",
        R"({"Type":"LcdState","Data":{"flags":"3","placement":["0",1,"9"]}})",
        R"({"Type":"Ball","Data":"none"})",
        R"({"Type":"Ball"})",
    };
    const DeviceProtocol codec;
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        test::LogCapture fromText;
        const BallData ball = codec.ParseBallData(body);
        const ClubData club = codec.ParseClubData(body);
        const LcdStateInfo lcd = codec.ParseLcdState(body);
        // Opened while the first capture is still alive. The comparison at the end needs the lines
        // from here on to go to this one only.
        test::LogCapture once;
        // Parsed once and then used by three decoders. Each of them must still log its own
        // failure, just as three separate parses of the text would.
        const DeviceProtocol::Message message = codec.Read(body);
        const BallData ball2 = codec.ParseBallData(message);
        const ClubData club2 = codec.ParseClubData(message);
        const LcdStateInfo lcd2 = codec.ParseLcdState(message);
        // Comparing bytes covers a newly added field without a change here, and it also works for
        // NaN. It holds only while the records are plain data without unset padding; a string
        // member would break it. The LCD record is compared field by field instead.
        EXPECT_EQ(std::memcmp(&ball, &ball2, sizeof ball), 0);
        EXPECT_EQ(std::memcmp(&club, &club2, sizeof club), 0);
        EXPECT_EQ(lcd.flags, lcd2.flags);
        EXPECT_EQ(lcd.nums, lcd2.nums);
        EXPECT_EQ(lcd.placement, lcd2.placement);
        EXPECT_EQ(once.Out(), fromText.Out());
    }
}

TEST(DeviceProtocolTest, TheBodyInTheErrorLineCanNeitherForgeALineNorGrowIt) {
    struct Case {
        const char* name;
        std::string body;
        std::string shown;
    };
    // Control characters are written out as visible escapes, so a line break becomes a backslash
    // and an n, and the body stays on one line. A long body is cut to its first 1024 bytes,
    // followed by its full size: 30 * 1024 * 1024 = 31457280.
    const Case cases[] = {
        {"a line break", "not json\n" + kErrorPrefix + "forged",
         "not json\\n" + kErrorPrefix + "forged"},
        {"a carriage return and an escape sequence", "x\r\x1B[2Ky", "x\\r\\x1B[2Ky"},
        {"a 30 MB message", std::string(30 * 1024 * 1024, '{'),
         std::string(1024, '{') + "... (31457280 bytes)"},
    };
    for (const Case& c : cases) {
        test::LogCapture capture;
        EXPECT_EQ(DeviceProtocol().GetMessageType(c.body), "") << c.name;
        EXPECT_EQ(capture.Out(), std::vector<std::string>{kErrorPrefix + c.shown}) << c.name;
    }
}

TEST(DeviceProtocolTest, BallRecordFillsEveryFieldWithSpeedInMph) {
    test::LogCapture capture;
    // The key "Extra" holds a number where the known keys hold strings. It causes no error line,
    // because unknown keys are not looked at.
    const BallData ball = DeviceProtocol().ParseBallData(
        R"({"Type":"Ball","Data":{"ShotID":"12.9","Speed_kph":"161","Azimuth_deg":"-1.5",)"
        R"("Launch_deg":"12.25","TotalSpin_rpm":"3000","SideSpin_rpm":"-500",)"
        R"("BackSpin_rpm":"2958","FlightCarry_meters":"200.5","Extra":5}})");
    // The id is read as an integer, which stops at the dot: "12.9" gives 12, without rounding.
    EXPECT_EQ(ball.shotId, 12);
    EXPECT_EQ(ball.speed, 161.0f / 1.61f);
    // 161 km/h / 1.61 = 100 mph. The exact comparison fixes the divisor at 1.61; a more precise
    // factor would fail here.
    EXPECT_EQ(ball.speed, 100.0f);
    EXPECT_EQ(ball.azimuth, -1.5f);
    EXPECT_EQ(ball.launchAngle, 12.25f);
    EXPECT_EQ(ball.totalSpin, 3000.0f);
    EXPECT_EQ(ball.sideSpin, -500.0f);
    EXPECT_EQ(ball.backSpin, 2958.0f);
    EXPECT_EQ(ball.carry, 200.5f);
    EXPECT_TRUE(capture.Out().empty());
}

TEST(DeviceProtocolTest, SpeedIsDividedInSinglePrecision) {
    // 100 km/h: the float quotient differs from the double one rounded to float.
    const BallData ball = DeviceProtocol().ParseBallData(R"({"Data":{"Speed_kph":"100.7"}})");
    EXPECT_EQ(ball.speed, std::stof("100.7") / 1.61f);
}

TEST(DeviceProtocolTest, NumberTextsFollowTheStandardConversions) {
    struct Case {
        std::string text;
        bool ok;
        float value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Leading blanks are skipped and text after the number is ignored, so "  12.5xyz" is 12.5.
    // "1e39" is above the largest float, about 3.4e38, and counts as a failure rather than as
    // infinity, while the word "inf" is accepted.
    const Case floats[] = {
        {"  12.5xyz", true, 12.5f}, {"+3", true, 3.0f}, {"-0.25", true, -0.25f}, {"inf", true, inf},
        {"-infinity", true, -inf},  {"1e39", false, 0}, {"abc", false, 0},       {"", false, 0},
        {"   ", false, 0},
    };
    for (const Case& c : floats) {
        test::LogCapture capture;
        // Smash is read before Speed_kph, so the speed shows whether decoding went on: 161 after a
        // good Smash, 0 after a bad one. The club's other keys are absent here, and the good rows
        // log nothing, so an absent key is no failure.
        const ClubData club = DeviceProtocol().ParseClubData(R"({"Data":{"Smash":")" + c.text +
                                                             R"(","Speed_kph":"161"}})");
        if (c.ok) {
            EXPECT_EQ(club.smash, c.value) << c.text;
            EXPECT_EQ(club.speed, 161.0f) << c.text;  // km/h, not converted
            EXPECT_TRUE(capture.Out().empty()) << c.text;
        } else {
            EXPECT_EQ(club.smash, 0.0f) << c.text;
            EXPECT_EQ(club.speed, 0.0f) << c.text;  // after the failure: not set
            EXPECT_EQ(capture.Out().size(), 1u) << c.text;
        }
    }
    // Kept out of the table because NaN is not equal to itself and would fail the comparison
    // there.
    const ClubData nan = DeviceProtocol().ParseClubData(R"({"Data":{"Loft":"nan"}})");
    EXPECT_TRUE(std::isnan(nan.loft));

    struct IntCase {
        std::string text;
        bool ok;
        int32_t value;
    };
    // The same rules for integers. 2147483647 is the largest int32; one more is a failure and does
    // not wrap to a negative port.
    const IntCase ints[] = {
        {" \\t8080abc", true, 8080} /* JSON escape: a tab */,
        {"12.9", true, 12},
        {"-7", true, -7},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"x1", false, 0},
    };
    for (const IntCase& c : ints) {
        test::LogCapture capture;
        // The port sits between two text fields in reading order. When it fails, the IP read
        // before it stays and the server type after it is left empty.
        const DeviceInfo info = DeviceProtocol().ParseDeviceInfo(
            R"({"Data":{"IP":"10.0.0.1","Port":")" + c.text + R"(","ServerType":"ws"}})");
        EXPECT_EQ(info.ip, "10.0.0.1");
        EXPECT_EQ(info.port, c.ok ? c.value : 0) << c.text;
        EXPECT_EQ(info.serverType, c.ok ? "ws" : "") << c.text;
        EXPECT_EQ(capture.Out().size(), c.ok ? 0u : 1u) << c.text;
    }
}

TEST(DeviceProtocolTest, FirstFailureKeepsEarlierFieldsAndDropsTheRest) {
    test::LogCapture capture;
    // The speed is a bare JSON number. The decoder wants numbers as strings, so this is a failure
    // even though the value could be read; Launch_deg is fine but comes later and is never
    // reached.
    const std::string body =
        R"({"Type":"Ball","Data":{"ShotID":"5","Speed_kph":100,"Launch_deg":"9"}})";
    const BallData ball = DeviceProtocol().ParseBallData(body);
    EXPECT_EQ(ball.shotId, 5);
    EXPECT_EQ(ball.speed, 0.0f);
    EXPECT_EQ(ball.launchAngle, 0.0f);
    EXPECT_EQ(capture.Out(), std::vector<std::string>{kErrorPrefix + body});
}

TEST(DeviceProtocolTest, BackSpinIsReadBeforeSideSpinWhateverTheTextOrder) {
    // Side spin fails: back spin was read before it, carry after it is not.
    const BallData ball = DeviceProtocol().ParseBallData(
        R"({"Data":{"SideSpin_rpm":"bad","FlightCarry_meters":"1","BackSpin_rpm":"2500"}})");
    EXPECT_EQ(ball.backSpin, 2500.0f);
    EXPECT_EQ(ball.sideSpin, 0.0f);
    EXPECT_EQ(ball.carry, 0.0f);

    // With two good values the text order must not matter: each lands in its own field.
    const BallData swapped =
        DeviceProtocol().ParseBallData(R"({"Data":{"SideSpin_rpm":"-300","BackSpin_rpm":"2500"}})");
    EXPECT_EQ(swapped.sideSpin, -300.0f);
    EXPECT_EQ(swapped.backSpin, 2500.0f);
}

TEST(DeviceProtocolTest, DataThatIsMissingOrNotAnObjectFillsNothingSilently) {
    // These bodies are valid JSON and merely have no Data object to read. That is no error for a
    // decoder, and neither is a bare null, although GetMessageType logs a line for the same null.
    for (const std::string body : {R"({"Type":"Club"})", R"({"Type":"Club","Data":null})",
                                   R"({"Data":"text"})", R"({"Data":[1]})", "null"}) {
        test::LogCapture capture;
        const ClubData club = DeviceProtocol().ParseClubData(body);
        EXPECT_EQ(club.speed, 0.0f) << body;
        EXPECT_TRUE(capture.Out().empty()) << body;
    }
    // Here the body itself is at fault: it does not parse, its top level is a list or a number, or
    // text follows the object. Each case logs exactly one line.
    for (const std::string body : {"", "[1,2]", "7", "{", R"({"Data":{}} x)"}) {
        test::LogCapture capture;
        DeviceProtocol().ParseClubData(body);
        EXPECT_EQ(capture.Out(), std::vector<std::string>{kErrorPrefix + body}) << body;
    }
}

TEST(DeviceProtocolTest, PlacementNeedsExactlyThreeStrings) {
    struct Case {
        std::string placement;
        bool error;
        std::array<int32_t, 3> expected;
    };
    // A list of another length is passed over without an error and leaves zeros. With three
    // entries they are filled one by one until the first bad one: "1", "x", "3" gives {1, 0, 0}
    // and one line.
    const Case cases[] = {
        {R"(["0","5","9"])", false, {0, 5, 9}},
        {R"(["-1","1"])", false, {0, 0, 0}},
        {R"(["1","2","3","4"])", false, {0, 0, 0}},
        {R"([0,5,9])", true, {0, 0, 0}},
        {R"("0,5,9")", true, {0, 0, 0}},
        {R"(["1","x","3"])", true, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        test::LogCapture capture;
        const LcdStateInfo info = DeviceProtocol().ParseLcdState(
            R"({"Type":"LcdState","Data":{"flags":"7","nums":"2","placement":)" + c.placement +
            "}}");
        // Flags and nums are read before the placement, so they are set even in the rows where the
        // placement fails.
        EXPECT_EQ(info.flags, 7) << c.placement;
        EXPECT_EQ(info.nums, 2) << c.placement;
        EXPECT_EQ(info.placement, c.expected) << c.placement;
        EXPECT_EQ(capture.Out().size(), c.error ? 1u : 0u) << c.placement;
    }
}

TEST(DeviceProtocolTest, DeviceInfoReadsEveryKeyIncludingTheDevicesSpelling) {
    // The body holds both spellings of the protocol version with different values. Getting "1.2"
    // shows that the device's misspelt key is the one read; correcting the spelling in the decoder
    // would lose the value.
    const DeviceInfo info = DeviceProtocol().ParseDeviceInfo(
        R"({"Type":"RetDevLiveEth","Data":{"DeviceType":"LM","DeviceName":"Dravix",)"
        R"("SN":"S1","DeviceVersion":"2","SoftVersion":"3","IP":"192.9.200.10","Port":"8080",)"
        R"("ServerType":"ws","SystemStatus":"ok","DeviceBattery":"90","ProtocolVerison":"1.2",)"
        R"("ProtocolVersion":"9"}})");
    EXPECT_EQ(info.deviceType, "LM");
    EXPECT_EQ(info.deviceName, "Dravix");
    EXPECT_EQ(info.sn, "S1");
    EXPECT_EQ(info.deviceVersion, "2");
    EXPECT_EQ(info.softVersion, "3");
    EXPECT_EQ(info.ip, "192.9.200.10");
    EXPECT_EQ(info.port, 8080);
    EXPECT_EQ(info.serverType, "ws");
    EXPECT_EQ(info.systemStatus, "ok");
    EXPECT_EQ(info.deviceBattery, "90");
    EXPECT_EQ(info.protocolVersion, "1.2");

    // With only the usual spelling present the field stays empty: there is no fallback to it.
    const DeviceInfo other =
        DeviceProtocol().ParseDeviceInfo(R"({"Data":{"ProtocolVersion":"9"}})");
    EXPECT_EQ(other.protocolVersion, "");
}

TEST(DeviceProtocolTest, ClubRecordKeepsKmh) {
    // Unlike the ball's speed, the club's is not converted: 161 stays 161, where a ball record
    // would give 100. Code that shows the two side by side has to allow for the different units.
    const ClubData club = DeviceProtocol().ParseClubData(
        R"({"Type":"Club","Data":{"Smash":"1.45","Speed_kph":"161","FaceToTarget":"2",)"
        R"("FaceToPath":"-1","WavePath":"1.25","AttackAngle":"-3.5","Lie":"0.5","Loft":"14.75",)"
        R"("CloseRate":"1250","hitLocX_mm":"3","hitLocY_mm":"-4"}})");
    // Exact comparison works for values such as 1.45 because the text and the literal round to the
    // same float; going through further arithmetic could break that.
    EXPECT_EQ(club.smash, 1.45f);
    EXPECT_EQ(club.speed, 161.0f);
    EXPECT_EQ(club.faceToTarget, 2.0f);
    EXPECT_EQ(club.faceToPath, -1.0f);
    EXPECT_EQ(club.wavePath, 1.25f);
    EXPECT_EQ(club.attackAngle, -3.5f);
    EXPECT_EQ(club.lie, 0.5f);
    EXPECT_EQ(club.loft, 14.75f);
    EXPECT_EQ(club.closeRate, 1250.0f);
    EXPECT_EQ(club.hitLocX, 3.0f);
    EXPECT_EQ(club.hitLocY, -4.0f);
}

}  // namespace
}  // namespace sevrin
