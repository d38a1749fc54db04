/*
 * Checks the JSON messages that FrpMessages builds for a shot, for its warnings and for the
 * bridge's own status. Whole messages are compared as text, so the order of members and the way
 * numbers are written count as much as the values. Where only a single field or a rounding
 * tolerance matters, the text is parsed back and looked into. The shot tests start from one full
 * set of readings and change copies of it, so a difference in the output can be traced to the
 * reading that was changed. The remaining tests cover the status text, the shortcut that compares
 * two statuses without building it, and the random ids.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "frp/FrpMessages.h"

namespace sevrin {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// The expected texts below spell this id out instead of using the constant, so a change here has
// to be made in every one of them too.
const std::string kActor = "7d2f9a41c03be856";
// kKeyText is this key written as JSON. The two must be changed together, since the messages are
// built from kKey and compared with text made from kKeyText.
const FrpMessages::ShotKey kKey{"550e8400-e29b-41d4-a716-446655440000", 7};
// A bare member without outer braces, because it is spliced into the middle of larger objects.
const std::string kKeyText =
    R"("key":{"shot_id":"550e8400-e29b-41d4-a716-446655440000","shot_number":7})";
// 2026-11-07T15:04:05.123Z
const std::chrono::system_clock::time_point kTime{std::chrono::milliseconds(1794063845123)};
// Put together at start-up from kKeyText, which therefore has to stay above it: within one source
// file such constants are initialised in the order they are written.
const std::string kTrigger =
    R"({"kind":"shot.trigger","from":"7d2f9a41c03be856",)" + kKeyText + R"(,"timestamp":1794063845123})";
const std::string kFinished = R"({"kind":"shot.finished","from":"7d2f9a41c03be856",)" + kKeyText + "}";

// A ball with every reading that the messages use set to something other than 0, so each matching
// field is present until a test takes its reading away.
BallData FullBall() {
    BallData ball;
    ball.shotId = 7;
    // The text expected for this is 241.5kph, which is 150 times 1.61. The more exact factor
    // 1.609344 would give 241.4kph and fail the comparison.
    ball.speed = 150.0f;  // the device's 241.5 km/h
    ball.azimuth = -1.5f;
    ball.launchAngle = 12.25f;
    // Fits the two components below: the root of 2958² + 500² is 2999.96, which rounds to 3000.
    // The axis expected with them is the angle whose tangent is -500 / 2958, or -9.59 degrees.
    ball.totalSpin = 3000.0f;
    ball.backSpin = 2958.0f;
    ball.sideSpin = -500.0f;
    ball.carry = 200.0f;
    return ball;
}

// Every reading is set, including faceToPath, lie and closeRate, which appear in none of the
// expected texts. As whole messages are compared, sending one of those would fail the shot tests.
ClubData FullClub() {
    ClubData club;
    club.smash = 1.45f;
    // Already in km/h, unlike the ball's speed: 161 goes out as 161kph with no conversion.
    club.speed = 161.0f;
    club.faceToTarget = 2.0f;
    club.faceToPath = 1.0f;
    club.wavePath = 1.25f;
    club.attackAngle = -3.5f;
    club.lie = 0.5f;
    club.loft = 14.75f;
    club.closeRate = 1250.0f;
    club.hitLocX = 3.0f;
    club.hitLocY = -2.0f;
    return club;
}

// The battery level is text here but becomes the number 82 in the status message. The serial
// number is set so that a test can check that it stays out of that message.
DeviceInfo Device() {
    DeviceInfo info;
    info.deviceType = "Dravix";
    info.deviceName = "Dravix Range";
    info.softVersion = "2.4.1";
    info.deviceBattery = "82";
    info.sn = "SERIAL-1";
    return info;
}

// One shot and the messages expected for it. The trigger and the finished message are the same for
// every case, so the lists leave them out and the test adds them.
struct ShotCase {
    const char* name;
    bool hasBall;
    BallData ball;
    bool hasClub;
    ClubData club;
    // Between the trigger and the finished, in order; "" ends the list.
    std::vector<std::string> begun;  // after the trigger
    std::vector<std::string> ended;  // before the finished
};

// Wraps the members of one section in a complete message. The fields come as a comma-separated
// list without braces, in exactly the order in which the message writes them.
std::string Launch(const std::string& fields) {
    return R"({"kind":"shot.launch","from":"7d2f9a41c03be856",)" + kKeyText + R"(,"launch":{)" +
           fields + "}}";
}
std::string Club(const std::string& fields) {
    return R"({"kind":"shot.club","from":"7d2f9a41c03be856",)" + kKeyText + R"(,"club":{)" +
           fields + "}}";
}
std::string Impact(const std::string& fields) {
    return R"({"kind":"shot.impact","from":"7d2f9a41c03be856",)" + kKeyText + R"(,"impact":{)" +
           fields + "}}";
}
// Callers write these fields as R"x(...)x" because the model's name ends in a closing bracket
// followed by a quote, which would end a plain R"(...)" literal too early.
std::string Flight(const std::string& fields) {
    return R"({"kind":"shot.flight","from":"7d2f9a41c03be856",)" + kKeyText + R"(,"flight":{)" +
           fields + "}}";
}

// Takes the value by copy, lets the change edit that copy and returns it, so a case can state just
// how it differs from a full or an empty record.
template <typename T, typename F>
T With(T value, F change) {
    change(value);
    return value;
}

// Built at start-up with the helpers and kKeyText above, so it has to stay below them. An empty
// list means that only the trigger, or only the finished message, is expected on that side of the
// shot.
const std::vector<ShotCase> kShots = {
    {"EveryValue", true, FullBall(), true, FullClub(),
     {Launch(R"("launch_speed":"241.5kph","launch_azimuth":-1.5,"launch_elevation":12.25,)"
             R"("backspin_rpm":2958,"sidespin_rpm":-500,"total_spin_rpm":3000,"spin_axis":-9.59)"),
      Flight(R"x("basis":"modeled","model":"Dravix (on the device)","carry_distance":"200m")x")},
     // The device's face angle counts left as positive: 2 degrees is -2 on the bus.
     {Club(R"("club_speed":"161kph","path":1.25,"attack_angle":-3.5,"face_angle":-2.0,)"
           R"("dynamic_loft":14.75,"smash_factor":1.45)"),
      Impact(R"("lateral":"3mm","vertical":"-2mm")")}},
    {"RightOfTargetStaysPositive", true,
     With(FullBall(), [](BallData& b) { b.azimuth = 2.5f; b.sideSpin = 400.0f; b.totalSpin = 0.0f; }),
     true, With(FullClub(), [](ClubData& c) { c.faceToTarget = -1.5f; c.wavePath = -0.75f; }),
     // Without the device's total, the total comes from the components.
     {Launch(R"("launch_speed":"241.5kph","launch_azimuth":2.5,"launch_elevation":12.25,)"
             R"("backspin_rpm":2958,"sidespin_rpm":400,"total_spin_rpm":2985,"spin_axis":7.7)"),
      Flight(R"x("basis":"modeled","model":"Dravix (on the device)","carry_distance":"200m")x")},
     {Club(R"("club_speed":"161kph","path":-0.75,"attack_angle":-3.5,"face_angle":1.5,)"
           R"("dynamic_loft":14.75,"smash_factor":1.45)"),
      Impact(R"("lateral":"3mm","vertical":"-2mm")")}},
    // An empty record but the speeds: the magnitudes' 0 is no reading and
    // stays off; the signed values' 0 is a reading in the middle of the
    // range (straight, square) and goes out.
    {"ZeroMagnitudesAreLeftOutSignedZerosStay", true,
     With(BallData{}, [](BallData& b) { b.shotId = 7; b.speed = 100.0f; }), true,
     With(ClubData{}, [](ClubData& c) { c.speed = 150.5f; }),
     {Launch(R"("launch_speed":"161kph","launch_azimuth":0.0)")},
     {Club(R"("club_speed":"150.5kph","path":0.0,"attack_angle":0.0,"face_angle":0.0)"),
      Impact(R"("lateral":"0mm","vertical":"0mm")")}},
    {"NaNAndInfinitiesAreLeftOut", true,
     With(FullBall(), [](BallData& b) {
         // The carry is the flight message's one reading, so without it the whole message goes.
         // The missing side spin takes the axis with it, while the back spin and the device's
         // total still go out.
         b.azimuth = kNaN; b.launchAngle = kInfinity; b.sideSpin = kNaN; b.carry = kNaN; }),
     true,
     With(FullClub(), [](ClubData& c) {
         // The impact message survives with the one coordinate that is left: hitLocX is NaN and
         // disappears, hitLocY still gives -2mm.
         c.faceToTarget = kNaN; c.loft = -kInfinity; c.hitLocX = kNaN; c.smash = kInfinity; }),
     // Back spin without its side spin: no axis is made up.
     {Launch(R"("launch_speed":"241.5kph","backspin_rpm":2958,"total_spin_rpm":3000)")},
     {Club(R"("club_speed":"161kph","path":1.25,"attack_angle":-3.5)"),
      Impact(R"("vertical":"-2mm")")}},
    {"NoSpeedNoMeasurement", true, With(FullBall(), [](BallData& b) { b.speed = kNaN; }), true,
     With(FullClub(), [](ClubData& c) { c.speed = 0.0f; }), {}, {}},
    {"ClubWithoutBall", false, BallData{}, true, FullClub(), {},
     {Club(R"("club_speed":"161kph","path":1.25,"attack_angle":-3.5,"face_angle":-2.0,)"
           R"("dynamic_loft":14.75,"smash_factor":1.45)"),
      Impact(R"("lateral":"3mm","vertical":"-2mm")")}},
    {"BallWithoutClub", true, FullBall(), false, ClubData{},
     {Launch(R"("launch_speed":"241.5kph","launch_azimuth":-1.5,"launch_elevation":12.25,)"
             R"("backspin_rpm":2958,"sidespin_rpm":-500,"total_spin_rpm":3000,"spin_axis":-9.59)"),
      Flight(R"x("basis":"modeled","model":"Dravix (on the device)","carry_distance":"200m")x")},
     {}},
};

class ShotMessages : public ::testing::TestWithParam<ShotCase> {};

// Compares the complete lists, so an extra message, a missing one or a swapped pair fails as
// surely as a wrong value. Comparing text also tells 0.0 from -0.0, which matters for the face
// angle: its sign is turned round, and a plain negation of 0 would be written as -0.0.
TEST_P(ShotMessages, FollowTheBusUnitsSignsAndOmissions) {
    const ShotCase& c = GetParam();
    ShotReport shot;
    shot.time = kTime;
    shot.hasBall = c.hasBall;
    shot.ball = c.ball;
    shot.hasClub = c.hasClub;
    shot.club = c.club;

    // The trigger has to come first and the finished message last, even for a shot without usable
    // readings: with no ball speed and no club speed these two are all that is sent.
    std::vector<std::string> begun = c.begun;
    begun.insert(begun.begin(), kTrigger);
    EXPECT_EQ(FrpMessages::ShotBegun(kActor, kKey, shot, Device()), begun);
    std::vector<std::string> ended = c.ended;
    ended.push_back(kFinished);
    EXPECT_EQ(FrpMessages::ShotEnded(kActor, kKey, shot), ended);
}

INSTANTIATE_TEST_SUITE_P(FrpMessagesTest, ShotMessages, ::testing::ValuesIn(kShots),
                         [](const ::testing::TestParamInfo<ShotCase>& info) {
                             // GoogleTest makes this part of the test's name, so each case needs a
                             // name of its own made of letters, digits and underscores only.
                             return std::string(info.param.name);
                         });

// Field by field, from a full shot: what a 0 and a NaN of each become.
// Magnitudes (speeds, total spin, carry, loft, smash) lose their 0; signed
// values (directions, side spin, axis, path, face, attack, impact) keep it;
// NaN is never a value.
TEST(FrpMessagesTest, EachFieldsZeroIsSentOrLeftOutByWhatItMeans) {
    using Json = nlohmann::json;
    struct Case {
        const char* field;
        // Picks the reading to overwrite. It returns a reference, so the test can assign through
        // it, and the lambdas capture nothing, which lets them convert to this plain function
        // pointer.
        float& (*at)(ShotReport&);
        const char* kind;     // the message that carries the bus's field
        const char* section;  // its object there
        const char* name;     // the bus's field
        Json whenZero;        // null: left out (or its whole message is)
        // What the same field becomes when the reading is NaN, with null again meaning that it is
        // left out.
        Json whenNaN;
    };
    // A default-built Json is null and compares equal to the null that valueOf returns for a field
    // it does not find.
    const Json absent;
    // The launch angle counts with the magnitudes here: its 0 is left out, while the launch
    // direction's 0 is sent. Total spin stays at 3000 for both 0 and NaN, because 2958 and -500
    // combine to 2999.96, which rounds to the same number.
    const Case cases[] = {
        {"ball speed", [](ShotReport& s) -> float& { return s.ball.speed; }, "shot.launch",
         "launch", "launch_speed", absent, absent},
        {"launch direction", [](ShotReport& s) -> float& { return s.ball.azimuth; }, "shot.launch",
         "launch", "launch_azimuth", 0.0, absent},
        {"launch angle", [](ShotReport& s) -> float& { return s.ball.launchAngle; }, "shot.launch",
         "launch", "launch_elevation", absent, absent},
        // Without the device's total the components give it.
        {"total spin", [](ShotReport& s) -> float& { return s.ball.totalSpin; }, "shot.launch",
         "launch", "total_spin_rpm", 3000, 3000},
        {"side spin", [](ShotReport& s) -> float& { return s.ball.sideSpin; }, "shot.launch",
         "launch", "sidespin_rpm", 0, absent},
        // A straight shot's axis is 0; without a side spin there is none to give.
        {"side spin, the axis", [](ShotReport& s) -> float& { return s.ball.sideSpin; },
         "shot.launch", "launch", "spin_axis", 0.0, absent},
        {"back spin", [](ShotReport& s) -> float& { return s.ball.backSpin; }, "shot.launch",
         "launch", "backspin_rpm", absent, absent},
        {"carry", [](ShotReport& s) -> float& { return s.ball.carry; }, "shot.flight", "flight",
         "carry_distance", absent, absent},
        {"club speed", [](ShotReport& s) -> float& { return s.club.speed; }, "shot.club", "club",
         "club_speed", absent, absent},
        {"path", [](ShotReport& s) -> float& { return s.club.wavePath; }, "shot.club", "club",
         "path", 0.0, absent},
        {"face angle", [](ShotReport& s) -> float& { return s.club.faceToTarget; }, "shot.club",
         "club", "face_angle", 0.0, absent},
        {"attack angle", [](ShotReport& s) -> float& { return s.club.attackAngle; }, "shot.club",
         "club", "attack_angle", 0.0, absent},
        {"loft", [](ShotReport& s) -> float& { return s.club.loft; }, "shot.club", "club",
         "dynamic_loft", absent, absent},
        {"smash", [](ShotReport& s) -> float& { return s.club.smash; }, "shot.club", "club",
         "smash_factor", absent, absent},
        {"impact across", [](ShotReport& s) -> float& { return s.club.hitLocX; }, "shot.impact",
         "impact", "lateral", "0mm", absent},
        {"impact up", [](ShotReport& s) -> float& { return s.club.hitLocY; }, "shot.impact",
         "impact", "vertical", "0mm", absent},
    };
    // Finds one field in whichever message carries it and returns null if the field or its whole
    // message is absent. A caller sees no difference between the two, which is what the table's
    // null stands for.
    const auto valueOf = [](const ShotReport& shot, const char* kind, const char* section,
                            const char* name) {
        std::vector<std::string> all = FrpMessages::ShotBegun(kActor, kKey, shot, Device());
        // The launch and flight come from the first call, the club and impact from the second.
        // Joining both lists lets one search serve every row of the table.
        for (const std::string& text : FrpMessages::ShotEnded(kActor, kKey, shot)) all.push_back(text);
        for (const std::string& text : all) {
            const Json message = Json::parse(text);
            if (message["kind"] != kind) continue;
            return message[section].contains(name) ? message[section][name] : Json();
        }
        return Json();
    };
    ShotReport full;
    full.time = kTime;
    full.hasBall = true;
    full.ball = FullBall();
    full.hasClub = true;
    full.club = FullClub();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The field must be there for the full shot. Otherwise a misspelt name in the table would
        // read as left out and satisfy the rows that expect null.
        EXPECT_FALSE(valueOf(full, c.kind, c.section, c.name).is_null());
        // Each change is made to a fresh copy of the full shot, so the rows do not affect one
        // another.
        ShotReport zero = full;
        c.at(zero) = 0.0f;
        EXPECT_EQ(valueOf(zero, c.kind, c.section, c.name), c.whenZero);
        ShotReport nan = full;
        c.at(nan) = kNaN;
        EXPECT_EQ(valueOf(nan, c.kind, c.section, c.name), c.whenNaN);
    }
    // No spin at all: no pair, no axis.
    ShotReport still = full;
    // A side spin of 0 is sent only as part of a spin that exists. With all three readings at 0
    // there is nothing for it to belong to, so it disappears as well.
    still.ball.totalSpin = still.ball.backSpin = still.ball.sideSpin = 0.0f;
    // Element 0 is the trigger and element 1 the launch. The launch is still there because the
    // ball keeps its speed.
    const Json launch = Json::parse(FrpMessages::ShotBegun(kActor, kKey, still, Device())[1])["launch"];
    for (const char* name : {"backspin_rpm", "sidespin_rpm", "total_spin_rpm", "spin_axis"}) {
        EXPECT_FALSE(launch.contains(name)) << name;
    }
}

// The warnings a venue's screen shows name the shot, the output and what
// went wrong: one for each output that did not get it.
TEST(FrpMessagesTest, AlertsNameTheShotTheOutputAndWhatWentWrong) {
    using Json = nlohmann::json;
    using D = ShotReport::Delivery;
    using M = ShotReport::Missed;
    // Builds one output of a shot. The reason for a miss defaults to None, and then the connected
    // flag decides the wording: a connected output gives "sending it failed", an unconnected one
    // "is not connected".
    const auto output = [](const char* name, bool connected, D delivery, M missed = M::None) {
        ShotReport::Output o;
        o.name = name;
        o.connected = connected;
        o.delivery = delivery;
        o.missed = missed;
        return o;
    };
    struct Case {
        std::vector<ShotReport::Output> outputs;
        // The simulators' replies, matched to the outputs by position: the case with "" and "500
        // Busy" puts the second text in the warning about the second output. The list may be empty
        // when no output refused the shot.
        std::vector<std::string> errors;
        std::vector<std::string> messages;
    };
    // Accepted and Written both count as delivered and give no warning. A recorded reason, such as
    // a full queue, is told in place of the general text about a failed send.
    const Case cases[] = {
        {{output("GSPro", true, D::Accepted), output("Coach PC", true, D::Written)}, {}, {}},
        {{output("GSPro", true, D::Refused)}, {"501 Bad format"},
         {"Shot 42 was refused by GSPro: 501 Bad format"}},
        {{output("GSPro", true, D::Accepted), output("Coach PC", true, D::Refused)},
         {"", "500 Busy"}, {"Shot 42 was refused by Coach PC: 500 Busy"}},
        {{output("GSPro", true, D::NotSent), output("E6 Connect", false, D::NotSent)}, {},
         {"Shot 42 not delivered: sending it to GSPro failed",
          "Shot 42 not delivered: E6 Connect is not connected"}},
        {{output("GSPro", true, D::Accepted), output("Coach PC", true, D::NotSent, M::QueueFull)},
         {}, {"Shot 42 not delivered to Coach PC: its queue is full"}},
        {{output("Coach PC", true, D::NotSent, M::Busy)}, {},
         {"Shot 42 not delivered to Coach PC: stopped while Coach PC was busy"}},
    };
    for (const Case& c : cases) {
        ShotReport shot;
        shot.shotNumber = 42;
        shot.outputs = c.outputs;
        std::vector<std::string> messages;
        // Each warning is parsed, so this loop checks its kind, severity and wording. The exact
        // text of a complete warning is checked once, at the end of the test.
        for (const std::string& alert : FrpMessages::Alerts(kActor, shot, c.errors)) {
            const Json parsed = Json::parse(alert);
            EXPECT_EQ(parsed["kind"], "bus.alert");
            EXPECT_EQ(parsed["severity"], "warn");
            messages.push_back(parsed["message"].get<std::string>());
        }
        EXPECT_EQ(messages, c.messages) << c.outputs.size() << " outputs";
    }
    // A shot told without its outputs went to the simulator alone.
    ShotReport alone;
    // With no outputs listed, the warning takes its name from the shot's simulator and its outcome
    // from the shot's own delivery value.
    alone.shotNumber = 42;
    alone.simulator = kSenderE6;
    alone.delivery = D::NotSent;
    EXPECT_EQ(FrpMessages::Alerts(kActor, alone, {}),
              std::vector<std::string>{R"({"kind":"bus.alert","from":"7d2f9a41c03be856",)"
                                       R"("severity":"warn","message":"Shot 42 not delivered: )"
                                       R"(E6 Connect is not connected"})"});
}

// Both spin pairs describe one spin: whatever the device's numbers, the
// components sent agree with the total and axis sent, within rounding.
TEST(FrpMessagesTest, SpinPairsAgreeWithinRounding) {
    // Each row is total, back and side spin. In the last one the components combine to 3162, not
    // 4000, so the three readings cannot all go out unchanged. The row with 0 has to take its
    // total from the components, about 2842. A back spin of -80 with a side spin of 90 needs an
    // axis beyond 90 degrees, about 131.6.
    const float spins[][3] = {{3000, 2958, -500}, {2500.6f, 2400.2f, 701.9f}, {0, 1800, -2200},
                              {9000, 9000, 1}, {120, -80, 90}, {4000, 3000, 1000}};
    for (const auto& spin : spins) {
        ShotReport shot;
        shot.hasBall = true;
        shot.ball = FullBall();
        shot.ball.totalSpin = spin[0];
        shot.ball.backSpin = spin[1];
        shot.ball.sideSpin = spin[2];
        // The result is const, and looking up a key in a const Json requires that the key exists.
        // Every row therefore needs a back spin and a side spin other than 0, so that all four
        // fields are sent.
        const auto launch =
            nlohmann::json::parse(FrpMessages::ShotBegun(kActor, kKey, shot, {})[1])["launch"];
        const double back = launch["backspin_rpm"].get<double>();
        const double side = launch["sidespin_rpm"].get<double>();
        const double total = launch["total_spin_rpm"].get<double>();
        const double axis = launch["spin_axis"].get<double>();
        SCOPED_TRACE(launch.dump());
        // This holds for a number written as 3000 but not for 3000.0, so it checks the form of the
        // number as well as its value.
        EXPECT_TRUE(launch["total_spin_rpm"].is_number_integer());
        EXPECT_TRUE(launch["backspin_rpm"].is_number_integer());
        // One rpm of slack covers the rounding of the values sent. With 9000 and 1 the axis is
        // 0.0064 degrees, sent as 0.01; that gives a side spin of 1.57 where 1 was sent, still
        // within the limit.
        EXPECT_NEAR(std::hypot(back, side), total, 1.0);
        // M_PI is not standard C++ (MinGW leaves it out).
        const double radians = axis * 3.14159265358979323846 / 180.0;
        EXPECT_NEAR(total * std::cos(radians), back, 1.0);
        EXPECT_NEAR(total * std::sin(radians), side, 1.0);
        // The axis leans the way the ball curves: with the side spin.
        EXPECT_EQ(axis > 0, spin[2] > 0);
    }
}

TEST(FrpMessagesTest, TaggedValuesKeepAtMostTwoDecimals) {
    // This is 150 times the float nearest to 1.61, worked out in double. The digits after 241.5
    // are float error and must not reach the message.
    EXPECT_EQ(FrpMessages::Tagged(241.50000214576721, "kph"), "241.5kph");
    EXPECT_EQ(FrpMessages::Tagged(200.0, "m"), "200m");
    // A small negative value that rounds to nothing loses its sign too, so that "-0mm" is never
    // written.
    EXPECT_EQ(FrpMessages::Tagged(-0.001, "mm"), "0mm");
    // 7.125 is exact in binary, so this is a true tie, and it goes away from zero. Rounding ties
    // to even would give -7.12.
    EXPECT_EQ(FrpMessages::Tagged(-7.125, "m"), "-7.13m");
    EXPECT_EQ(FrpMessages::Tagged(0.47, "in"), "0.47in");
}

// Follows one status through its changes, so each step builds on the fields set before it. The
// whole text is compared first; later steps look just at the part that changed.
TEST(FrpMessagesTest, ActorTellsTheDeviceAndItsReadiness) {
    BridgeStatus status;
    status.device.state = DeviceStatus::State::Connected;
    status.device.ready = true;
    status.device.info = Device();
    status.simulator = kSenderGSpro;
    status.sender.connected = true;
    status.sender.address = "127.0.0.1:921";
    EXPECT_EQ(FrpMessages::Actor(kActor, status),
              R"({"kind":"bus.actor","from":"7d2f9a41c03be856","name":"Dravix Range","frp":"0.3.0",)"
              R"("heartbeat":2.0,"roles":["launch_monitor"],"blockers":[],)"
              R"("device":{"model":"Dravix","firmware":"2.4.1","source":"measured","battery_pct":82},)"
              R"("telemetry":{"simulator":"GSPro","simulator_link":"connected",)"
              R"("simulator_address":"127.0.0.1:921"}})");

    // Connected but not ready, or not connected at all: not armed. Nothing
    // the device did not say is made up (no name, no battery).
    status.device.ready = false;
    EXPECT_NE(FrpMessages::Actor(kActor, status).find(R"("blockers":["not_armed"])"),
              std::string::npos);
    BridgeStatus searching;
    searching.device.state = DeviceStatus::State::Searching;
    // Ready is set on purpose while the device is still being searched for: readiness counts only
    // together with a connection, so the blocker has to appear all the same.
    searching.device.ready = true;
    // A battery level that is not a number is left out, not sent as 0. With no device name either,
    // the actor goes by the name Sevrin.
    searching.device.info.deviceBattery = "n/a";
    EXPECT_EQ(FrpMessages::Actor(kActor, searching),
              R"({"kind":"bus.actor","from":"7d2f9a41c03be856","name":"Sevrin","frp":"0.3.0",)"
              R"("heartbeat":2.0,"roles":["launch_monitor"],"blockers":["not_armed"],)"
              R"("device":{"source":"measured"},)"
              R"("telemetry":{"simulator":"GSPro","simulator_link":"not connected"}})");
    // The status still holds the full device record here, so the serial number was there to be
    // sent and must not show up in the text.
    EXPECT_EQ(FrpMessages::Actor(kActor, status).find("SERIAL-1"), std::string::npos);

    // Every output's link, in order.
    status.outputs.resize(2);
    status.outputs[0].name = "GSPro";
    status.outputs[0].sender = status.sender;
    status.outputs[1].name = "Coach PC";
    status.outputs[1].kind = kSenderGSpro;
    status.outputs[1].sender.address = "192.168.1.30:921";
    // Only the text from the telemetry onwards is compared, as the outputs appear there and it
    // runs to the end of the message.
    const std::string actor = FrpMessages::Actor(kActor, status);
    EXPECT_EQ(
        actor.substr(actor.find(R"("telemetry")")),
        R"("telemetry":{"simulator":"GSPro","simulator_link":"connected",)"
        R"("simulator_address":"127.0.0.1:921","outputs":[)"
        R"({"name":"GSPro","simulator":"GSPro","link":"connected","address":"127.0.0.1:921"},)"
        R"({"name":"Coach PC","simulator":"GSPro","link":"not connected",)"
        R"("address":"192.168.1.30:921"}]}})");

    EXPECT_EQ(FrpMessages::ActorRemoved(kActor),
              R"({"kind":"bus.actor","from":"7d2f9a41c03be856","removed":true})");
}

// SameActor spares the bus thread the actor's text: it must say "same"
// exactly when the text would be the same.
TEST(FrpMessagesTest, SameActorAgreesWithTheActorText) {
    // Two outputs, one connected and one not, so the rows can change an entry of the list apart
    // from the main simulator's fields.
    BridgeStatus base;
    base.device.state = DeviceStatus::State::Connected;
    base.device.ready = true;
    base.device.info = Device();
    base.sender.connected = true;
    base.sender.address = "127.0.0.1:921";
    base.outputs.resize(2);
    base.outputs[0].name = "GSPro";
    base.outputs[0].sender = base.sender;
    base.outputs[1].name = "Coach PC";
    base.outputs[1].sender.address = "192.168.1.30:921";
    struct Case {
        const char* change;
        void (*apply)(BridgeStatus&);
    };
    // Each row changes one thing. A new field in the actor's text needs a row here, or a SameActor
    // that ignores it would go unnoticed and the bus would keep showing the old value.
    const Case cases[] = {
        {"device state", [](BridgeStatus& s) { s.device.state = DeviceStatus::State::Searching; }},
        {"readiness", [](BridgeStatus& s) { s.device.ready = false; }},
        {"name", [](BridgeStatus& s) { s.device.info.deviceName = "Bay 2"; }},
        {"model", [](BridgeStatus& s) { s.device.info.deviceType = "Dravix X"; }},
        {"firmware", [](BridgeStatus& s) { s.device.info.softVersion = "2.5.0"; }},
        {"battery", [](BridgeStatus& s) { s.device.info.deviceBattery = "81"; }},
        {"simulator", [](BridgeStatus& s) { s.simulator = kSenderProTee; }},
        {"simulator link", [](BridgeStatus& s) { s.sender.connected = false; }},
        {"simulator address", [](BridgeStatus& s) { s.sender.address = "127.0.0.1:922"; }},
        {"an output's name", [](BridgeStatus& s) { s.outputs[1].name = "Range"; }},
        {"an output's simulator", [](BridgeStatus& s) { s.outputs[1].kind = kSenderE6; }},
        {"an output's link", [](BridgeStatus& s) { s.outputs[1].sender.connected = true; }},
        {"an output's address",
         [](BridgeStatus& s) { s.outputs[1].sender.address = "192.168.1.31:921"; }},
        {"an output more", [](BridgeStatus& s) { s.outputs.emplace_back(); }},
        {"an output's queue", [](BridgeStatus& s) { s.outputs[1].queued = 4; }},
        // Not on the bus: the actor stays the same.
        {"messages sent", [](BridgeStatus& s) { s.sender.messagesSent += 3; }},
        {"device address", [](BridgeStatus& s) { s.device.address = "10.0.0.9:8080"; }},
        {"a shot", [](BridgeStatus& s) { s.hasShot = true; }},
    };
    for (const Case& c : cases) {
        BridgeStatus changed = base;
        c.apply(changed);
        // The expected answer is not written in the table but taken from the two texts. This
        // catches both mistakes: a change that is missed, and a change reported although the text
        // is the same.
        const bool textSame =
            FrpMessages::Actor(kActor, base) == FrpMessages::Actor(kActor, changed);
        EXPECT_EQ(FrpMessages::SameActor(base, changed), textSame) << c.change;
    }
}

// The uuid pattern fixes the 4 that marks a random uuid and the 8, 9, a or b that opens the fourth
// group. Both kinds of id share one set, where their different lengths, 36 and 16 characters, keep
// them from matching each other.
TEST(FrpMessagesTest, IdsAreFreshAndWellFormed) {
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::regex actor("[0-9a-f]{16}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = FrpMessages::NewUuid();
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        // The second part of insert's result is false if the id was already in the set, so a
        // single repeat in the 200 rounds fails the test.
        EXPECT_TRUE(seen.insert(id).second) << id;
        const std::string a = FrpMessages::NewActorId();
        EXPECT_TRUE(std::regex_match(a, actor)) << a;
        EXPECT_TRUE(seen.insert(a).second) << a;
    }
}

}  // namespace
}  // namespace sevrin
