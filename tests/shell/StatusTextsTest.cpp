/*
 * Feeds hand-built BridgeStatus values to StatusTexts::From and compares the finished texts of the
 * status window word for word. The helpers build both sides: Simulator, WithShot and Output make
 * the input, while NoShot and ShotRows make the expected rows in the order in which Rows flattens
 * a StatusTexts. Tables of cases then cover the link, the last shot, its delivery, several outputs
 * and the device network, with SpinAxis also checked by itself. No bridge runs and no state is
 * shared between tests, so a case depends only on the status it builds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Privileges.h"
#include "shell/StatusTexts.h"

namespace sevrin {
namespace {

const std::string kDash = "\u2014";

// Every text of the rows, in a fixed order, so a mismatch shows which row.
std::vector<std::string> Rows(const StatusTexts& t) {
    // NoShot and ShotRows must list the same labels in the same order, since the vectors are
    // compared whole. Club, carry, output rows and the device network are left out here and have
    // tests of their own.
    return {"simulator: " + t.simulator,
            "state: " + t.simulatorState,
            "detail: " + t.simulatorDetail,
            "caption: " + t.shotCaption,
            "ball speed: " + t.ballSpeed,
            "launch: " + t.launchAngle,
            "direction: " + t.direction,
            "spin: " + t.totalSpin,
            "axis: " + t.spinAxis,
            "club speed: " + t.clubSpeed,
            "not delivered: " + t.notDelivered,
            std::string("test shot: ") + (t.testShotEnabled ? "on" : "off")};
}

BridgeStatus Simulator(SenderKind kind, const std::string& address, bool connected) {
    BridgeStatus status;
    status.simulator = kind;
    status.sender.address = address;
    status.sender.connected = connected;
    return status;
}

// A connected GSPro and one complete shot from the device.
BridgeStatus WithShot(const std::function<void(ShotReport&)>& change) {
    // The numbers are picked to show rounding and units: 150.04 becomes 150.0 mph, 12.26 becomes
    // 12.3 degrees, an azimuth of -2.26 becomes 2.3 L, and 3000.4 becomes 3000 rpm. The axis comes
    // from the two spin parts: the arc tangent of -500 / 2958 is about -9.6 degrees.
    BridgeStatus status = Simulator(kSenderGSpro, "127.0.0.1:921", true);
    status.hasShot = true;
    ShotReport& shot = status.lastShot;
    shot.hasBall = true;
    shot.ball.speed = 150.04f;
    shot.ball.launchAngle = 12.26f;
    shot.ball.azimuth = -2.26f;
    shot.ball.totalSpin = 3000.4f;
    shot.ball.sideSpin = -500.0f;
    shot.ball.backSpin = 2958.0f;
    shot.hasClub = true;
    // 161 / 1.609344 is 100.04, shown as 100.0 mph; the ball speed above is shown without such a
    // conversion.
    shot.club.speed = 161.0f;  // km/h
    shot.simulator = kSenderGSpro;
    shot.simulatorConnected = true;
    shot.delivery = ShotReport::Delivery::Accepted;
    // Runs last, so a test can override any value set above, and before the return, so its
    // captures by reference are still alive.
    change(shot);
    return status;
}

struct Case {
    const char* what;
    BridgeStatus status;
    std::vector<std::string> rows;
};

std::vector<std::string> NoShot(const std::string& simulator, const std::string& state,
                                const std::string& detail, bool testShot) {
    return {"simulator: " + simulator, "state: " + state,
            "detail: " + detail,       "caption: No shot yet",
            "ball speed: " + kDash,    "launch: " + kDash,
            "direction: " + kDash,     "spin: " + kDash,
            "axis: " + kDash,          "club speed: " + kDash,
            "not delivered: ",         std::string("test shot: ") + (testShot ? "on" : "off")};
}

std::vector<std::string> ShotRows(const std::vector<std::string>& values,
                                  const std::string& caption, const std::string& notDelivered) {
    std::vector<std::string> rows = {"simulator: GSPro", "state: Connected",
                                     "detail: 127.0.0.1:921", "caption: " + caption};
    const char* names[] = {
        "ball speed: ", "launch: ", "direction: ", "spin: ", "axis: ", "club speed: "};
    // values must hold exactly the six texts in the order of names: a seventh would read past the
    // array, and a missing one would shift the rows after it.
    for (std::size_t i = 0; i < values.size(); ++i) rows.push_back(names[i] + values[i]);
    rows.push_back("not delivered: " + notDelivered);
    rows.push_back("test shot: on");
    return rows;
}

TEST(StatusTextsTest, SimulatorRowSaysWhatIsKnownOfTheLink) {
    using Auth = SenderStatus::Authentication;
    auto gspro = [](GSproState state) {
        BridgeStatus s = Simulator(kSenderGSpro, "127.0.0.1:921", true);
        s.sender.gspro = state;
        return s;
    };
    auto authenticating = [](SenderKind kind, const std::string& address, bool connected,
                             Auth auth) {
        BridgeStatus s = Simulator(kind, address, connected);
        s.sender.authentication = auth;
        return s;
    };
    auto refused = [] {
        BridgeStatus s = Simulator(kSenderProTee, "127.0.0.1:9090", false);
        // 111 is Linux's number for a refused connection; the expected detail carries both the
        // system's wording and the number.
        s.sender.lastConnectError = 111;
        return s;
    };
    auto refusedButConnected = [] {
        // The number is history once a connection opened.
        BridgeStatus s = Simulator(kSenderProTee, "127.0.0.1:9090", true);
        s.sender.lastConnectError = 111;
        return s;
    };
    // In each case the test shot is on exactly when the link is up. An error code of 0 adds no
    // error part, even with a 201 message present, and an unknown club code is passed through. A
    // handshake still at Waiting is mentioned only while connected: after the link drops, the
    // detail shrinks to the address.
    const Case cases[] = {
        {"before anything is known", BridgeStatus{}, NoShot("GSPro", "Not Connected", "", false)},
        {"refused", refused(),
         NoShot("ProTee", "Not Connected", "127.0.0.1:9090, Connection refused (error 111)",
                false)},
        {"connected", refusedButConnected(), NoShot("ProTee", "Connected", "127.0.0.1:9090", true)},
        {"GSPro names the player, the club and an error",
         gspro({"RH", "DR", true, 501, "Player not ready", 501, "Player not ready"}),
         NoShot("GSPro", "Connected",
                "127.0.0.1:921, player RH, club DR, last error 501: Player not ready", true)},
        {"GSPro's unknown club code as it came, no error yet",
         gspro({"LH", "Q9", false, 0, "", 201, "Player info"}),
         NoShot("GSPro", "Connected", "127.0.0.1:921, player LH, club Q9", true)},
        {"GSPro has said nothing", gspro({}), NoShot("GSPro", "Connected", "127.0.0.1:921", true)},
        {"E6 waits for its challenge",
         authenticating(kSenderE6, "127.0.0.1:2483", true, Auth::Waiting),
         NoShot("E6 Connect", "Connected", "127.0.0.1:2483, waiting for challenge", true)},
        {"E6 challenge answered", authenticating(kSenderE6, "127.0.0.1:2483", true, Auth::Done),
         NoShot("E6 Connect", "Connected", "127.0.0.1:2483, challenge answered", true)},
        {"E6 away: no handshake to speak of",
         authenticating(kSenderE6, "127.0.0.1:2483", false, Auth::Waiting),
         NoShot("E6 Connect", "Not Connected", "127.0.0.1:2483", false)},
        {"Creative Golf AUTH sent",
         authenticating(kSenderCreativeGolf, "127.0.0.1:4356", true, Auth::Done),
         NoShot("Creative Golf", "Connected", "127.0.0.1:4356, AUTH sent", true)},
        {"Creative Golf before AUTH",
         authenticating(kSenderCreativeGolf, "127.0.0.1:4356", true, Auth::Waiting),
         NoShot("Creative Golf", "Connected", "127.0.0.1:4356, AUTH not sent yet", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rows(StatusTexts::From(c.status)), c.rows);
    }
}

TEST(StatusTextsTest, LastShotPanelShowsValuesWithUnitsAndWhetherItArrived) {
    const std::string deg = "\u00b0";
    // hasBall and hasClub decide, not the numbers: the club-only case keeps all its ball values
    // and still shows five dashes. With a back spin of 0 the axis must be -90 degrees for a side
    // spin of -500, a case where side over back has no finite value. Pending by itself adds no
    // line, while NotSent does.
    const Case cases[] = {
        {"a device shot, delivered", WithShot([](ShotReport&) {}),
         ShotRows(
             {"150.0 mph", "12.3" + deg, "2.3" + deg + " L", "3000 rpm", "-9.6" + deg, "100.0 mph"},
             "Last shot", "")},
        {"the test shot, to the right", WithShot([](ShotReport& s) {
             // Total spin is left at 3000.4 although these parts combine to about 7000, which
             // shows that the spin row takes totalSpin as it came. The axis is the arc tangent of
             // 500 / 6982, about 4.1 degrees.
             s.test = true;
             s.ball.azimuth = 0.5f;
             s.ball.sideSpin = 500.0f;
             s.ball.backSpin = 6982.0f;
         }),
         ShotRows(
             {"150.0 mph", "12.3" + deg, "0.5" + deg + " R", "3000 rpm", "4.1" + deg, "100.0 mph"},
             "Last shot (test shot)", "")},
        {"straight, no club yet", WithShot([](ShotReport& s) {
             // club.speed still holds 161, but without hasClub the row is a dash. An azimuth of
             // -0.04 rounds to 0.0 and then must carry neither a minus sign nor an L.
             s.hasClub = false;
             s.ball.azimuth = -0.04f;
             s.ball.sideSpin = 0.0f;
             s.delivery = ShotReport::Delivery::Pending;
         }),
         ShotRows({"150.0 mph", "12.3" + deg, "0.0" + deg, "3000 rpm", "0.0" + deg, kDash},
                  "Last shot", "")},
        {"club only", WithShot([](ShotReport& s) { s.hasBall = false; }),
         ShotRows({kDash, kDash, kDash, kDash, kDash, "100.0 mph"}, "Last shot", "")},
        {"no back spin: the axis lies on its side",
         WithShot([](ShotReport& s) { s.ball.backSpin = 0.0f; }),
         ShotRows({"150.0 mph", "12.3" + deg, "2.3" + deg + " L", "3000 rpm", "-90.0" + deg,
                   "100.0 mph"},
                  "Last shot", "")},
        {"the send failed",
         WithShot([](ShotReport& s) { s.delivery = ShotReport::Delivery::NotSent; }),
         ShotRows(
             {"150.0 mph", "12.3" + deg, "2.3" + deg + " L", "3000 rpm", "-9.6" + deg, "100.0 mph"},
             "Last shot", "This shot did not reach GSPro: sending it failed")},
        {"made while the simulator was away", WithShot([](ShotReport& s) {
             // Pending with the link down at the time of the shot is reported as not connected; in
             // the straight case above, Pending with the link up stays silent.
             s.simulatorConnected = false;
             s.delivery = ShotReport::Delivery::Pending;
         }),
         ShotRows(
             {"150.0 mph", "12.3" + deg, "2.3" + deg + " L", "3000 rpm", "-9.6" + deg, "100.0 mph"},
             "Last shot", "This shot did not reach GSPro: it was not connected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rows(StatusTexts::From(c.status)), c.rows);
    }
}

TEST(StatusTextsTest, LastShotShowsTheClubInHandAndTheCarry) {
    const struct {
        const char* what;
        BridgeStatus status;
        std::string club;
        std::string carry;
    } cases[] = {
        {"no shot yet", BridgeStatus{}, kDash, kDash},
        {"a club and a carry", WithShot([](ShotReport& s) {
             // 182.88 m is exactly 200 yd. The handedness beside the club name does not show up in
             // the club text.
             s.inHand = {"7I", "rh"};
             s.ball.carry = 182.88f;
         }),
         "7I", "200.0 yd"},
        {"nobody named the club; no carry measured", WithShot([](ShotReport&) {}), kDash, kDash},
        {"club only", WithShot([](ShotReport& s) {
             // The carry of 100 is ignored because there is no ball data; the club text does not
             // depend on it.
             s.hasBall = false;
             s.ball.carry = 100.0f;
             s.inHand = {"PT", ""};
         }),
         "PT", kDash},
        // Outside text as it came: the window shows it as plain text.
        {"the simulator's own text", WithShot([](ShotReport& s) { s.inHand = {"<b>X9</b>", ""}; }),
         "<b>X9</b>", kDash},
        {"a long one, cut between characters", WithShot([](ShotReport& s) {
             // Each é takes two bytes in UTF-8, so these 25 characters are 27 bytes. A cut after
             // byte 24 or 26 would leave half a character; the expected text drops both letters
             // and ends in the ellipsis.
             s.inHand = {std::string(23, 'W') + "\u00e9\u00e9", ""};
         }),
         std::string(23, 'W') + "\u2026", kDash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StatusTexts texts = StatusTexts::From(c.status);
        EXPECT_EQ(texts.club, c.club);
        EXPECT_EQ(texts.carry, c.carry);
    }
}

// Accepted, only written, refused and not sent read differently; only GSPro
// answers shots, so only its silence is worth a line.
TEST(StatusTextsTest, DeliveryTellsAcceptedWrittenRefusedAndNotSentApart) {
    using Delivery = ShotReport::Delivery;
    struct Row {
        const char* what;
        SenderKind simulator;
        Delivery delivery;
        std::string gsproError;
        std::string text;
    };
    const Row rows[] = {
        {"accepted", kSenderGSpro, Delivery::Accepted, "", ""},
        {"written to GSPro", kSenderGSpro, Delivery::Written, "",
         "This shot was sent, but GSPro did not confirm it"},
        {"written to E6", kSenderE6, Delivery::Written, "", ""},
        {"refused", kSenderGSpro, Delivery::Refused, "Invalid JSON",
         "GSPro refused this shot: Invalid JSON"},
        {"refused without a reason", kSenderGSpro, Delivery::Refused, "",
         "GSPro refused this shot"},
        {"not sent", kSenderGSpro, Delivery::NotSent, "",
         "This shot did not reach GSPro: sending it failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BridgeStatus status = WithShot([&](ShotReport& s) {
            // Just the shot's simulator changes here; status.simulator stays kSenderGSpro, so the
            // quiet E6 case shows that the shot's own field decides.
            s.simulator = row.simulator;
            s.delivery = row.delivery;
        });
        // The reason for a refusal is not part of the shot: it is read from the last error in the
        // sender's state, which is why it is set on status.
        if (!row.gsproError.empty()) {
            GSproState gspro;
            gspro.lastErrorCode = 501;
            gspro.lastError = row.gsproError;
            status.sender.gspro = gspro;
        }
        EXPECT_EQ(StatusTexts::From(status).notDelivered, row.text);
    }
}

TEST(StatusTextsTest, NotDeliveredNamesTheShotsSimulatorNotTheCurrentOne) {
    // The shot went to E6 before the golfer switched to ProTee.
    BridgeStatus status = WithShot([](ShotReport& s) {
        s.simulator = kSenderE6;
        s.delivery = ShotReport::Delivery::NotSent;
    });
    status.simulator = kSenderProTee;
    EXPECT_EQ(StatusTexts::From(status).notDelivered,
              "This shot did not reach E6 Connect: sending it failed");
}

// name is what the user sees and kind the program behind it; they may differ, and for outputs
// after the first the row's detail then also names the kind.
OutputStatus Output(const std::string& name, SenderKind kind, const std::string& address,
                    bool connected) {
    OutputStatus output;
    output.name = name;
    output.kind = kind;
    output.sender.address = address;
    output.sender.connected = connected;
    return output;
}

// One row per output: the first is the simulator row; each says where it
// sends, what its program said, and what became of its shots.
TEST(StatusTextsTest, EachOutputHasARowOfItsOwn) {
    BridgeStatus status;
    status.outputs.push_back(Output("GSPro", kSenderGSpro, "127.0.0.1:921", false));
    status.outputs.push_back(Output("Coach PC", kSenderGSpro, "192.168.1.30:921", true));
    status.outputs.push_back(Output("E6 Connect", kSenderE6, "127.0.0.1:2483", true));
    status.outputs.push_back(Output("Bay 2", kSenderProTee, "127.0.0.1:9090", false));
    status.outputs[1].sender.gspro = GSproState{"RH", "I7", true, 0, "", 201, ""};
    status.outputs[1].hasLastShot = true;
    status.outputs[1].lastShotNumber = 12;
    status.outputs[1].lastDelivery = ShotReport::Delivery::NotSent;
    status.outputs[1].delivered = 4;
    // The second line of a row is made of these counters: the last shot and its delivery, then
    // delivered, not delivered with the part lost to a full queue, and the number waiting.
    // Counters left at their default are dropped, as the E6 row with its 10 delivered shows, and
    // the two outputs without shots have no second line.
    status.outputs[1].notDelivered = 6;
    status.outputs[1].queueFull = 6;
    status.outputs[1].queued = 32;
    status.outputs[2].sender.authentication = SenderStatus::Authentication::Done;
    status.outputs[2].hasLastShot = true;
    status.outputs[2].lastShotNumber = 12;
    status.outputs[2].lastDelivery = ShotReport::Delivery::Written;
    status.outputs[2].delivered = 10;
    status.simulator = kSenderGSpro;
    status.sender = status.outputs[0].sender;

    const StatusTexts texts = StatusTexts::From(status);
    ASSERT_EQ(texts.outputs.size(), 4u);
    std::vector<std::string> rows;
    for (const auto& row : texts.outputs)
        rows.push_back(row.name + " | " + row.state + " | " + row.Text());
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "GSPro | Not Connected | 127.0.0.1:921",
                        "Coach PC | Connected | GSPro, 192.168.1.30:921, player RH, club I7\n"
                        "last shot 12: not sent; 4 delivered, 6 not (6 with its queue full); 32 "
                        "waiting",
                        "E6 Connect | Connected | 127.0.0.1:2483, challenge answered\n"
                        "last shot 12: written; 10 delivered",
                        "Bay 2 | Not Connected | ProTee, 127.0.0.1:9090"}));
    EXPECT_EQ(texts.simulatorDetail, texts.outputs[0].detail);
    // Another output is there for the test shot.
    EXPECT_TRUE(texts.testShotEnabled);
    // A first output named by the user says its name, the choice its simulator.
    status.outputs[0].name = "Range";
    EXPECT_EQ(StatusTexts::From(status).outputs[0].detail, "Range, 127.0.0.1:921");
    // The test shot needs at least one connected output, whatever its position: with the first
    // down it was still on above, and it goes off once all links are down.
    for (OutputStatus& output : status.outputs) output.sender.connected = false;
    EXPECT_FALSE(StatusTexts::From(status).testShotEnabled);
}

// Under the last shot, one line for each output it did not reach.
TEST(StatusTextsTest, NotDeliveredNamesEveryOutputTheShotMissed) {
    using Delivery = ShotReport::Delivery;
    using Missed = ShotReport::Missed;
    BridgeStatus status = WithShot([](ShotReport& s) {
        // Lines follow the order of this list and use the output's name, not its kind. Accepted
        // and Pending give no line. For NotSent the reason comes from Missed, QueueFull or Busy,
        // and with Missed::None from the link, here down. Written is worth a line because the kind
        // is kSenderGSpro.
        s.outputs = {{"GSPro", kSenderGSpro, true, Delivery::Accepted, Missed::None},
                     {"Coach PC", kSenderGSpro, true, Delivery::NotSent, Missed::QueueFull},
                     {"E6 Connect", kSenderE6, false, Delivery::NotSent, Missed::None},
                     {"Bay 2", kSenderGSpro, true, Delivery::NotSent, Missed::Busy},
                     {"Range", kSenderGSpro, true, Delivery::Written, Missed::None},
                     {"Pending", kSenderGSpro, true, Delivery::Pending, Missed::None}};
    });
    EXPECT_EQ(StatusTexts::From(status).notDelivered,
              "This shot did not reach Coach PC: its queue was full\n"
              "This shot did not reach E6 Connect: it was not connected\n"
              "This shot did not reach Bay 2: it was stopped while busy\n"
              "This shot was sent, but Range did not confirm it");
}

TEST(StatusTextsTest, SpinAxisIsTheArcTangentOfSideOverBackInDegrees) {
    struct Axis {
        double side;
        double back;
        double degrees;
    };
    // tan 30 degrees is 0.57735, hence 577.35 over 1000. The sign follows the side spin. A back
    // spin of 0 has to give a full 90 degrees to either side, and no spin at all has to give 0
    // instead of an undefined value.
    const Axis cases[] = {
        {0, 3000, 0},   {1000, 1000, 45}, {-1000, 1000, -45}, {300, 0, 90},
        {-300, 0, -90}, {0, 0, 0},        {577.35, 1000, 30},
    };
    for (const Axis& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " / " + std::to_string(c.back));
        EXPECT_NEAR(StatusTexts::SpinAxis(c.side, c.back), c.degrees, 0.01);
    }
}

TEST(StatusTextsTest, DeviceNetworkRowSaysWhereTheAddressIsOrWhyThereIsNone) {
    using State = DeviceNetworkStatus::State;
    struct Case {
        State state;
        std::string address, adapter, detail;
        std::string row;
    };
    // Right and hint come from the platform layer, so the expected text is put together from the
    // same calls and holds whatever wording that layer uses.
    const std::string needs = "No address in 192.9.200.0/24: needs " +
                              platform::AddressRightName() + " to add 192.9.200.2; " +
                              platform::AddressRightHint();
    // In the Present case the address is the one found on the adapter; in the others it is the one
    // wanted or added. The detail is filled in for AddFailed alone, where the system's own message
    // ends the row.
    const Case cases[] = {
        {State::Unknown, "192.9.200.2", "", "", "Looking at the network adapters"},
        {State::Present, "192.9.200.7", "Wi-Fi", "", "192.9.200.7 on Wi-Fi"},
        {State::Added, "192.9.200.2", "Ethernet", "",
         "192.9.200.2 on Ethernet (temporary, added by Sevrin)"},
        {State::WaitingForLink, "192.9.200.2", "Ethernet", "",
         "No address in 192.9.200.0/24: waiting for a link on Ethernet (cable plugged in, launch "
         "monitor on?)"},
        {State::NoAdapter, "192.9.200.2", "", "",
         "No address in 192.9.200.0/24: no wired network adapter for 192.9.200.2"},
        {State::NeedsRight, "192.9.200.2", "", "", needs},
        {State::AddFailed, "192.9.200.2", "Ethernet", "Operation not permitted (error 1)",
         "Could not add 192.9.200.2 to Ethernet: Operation not permitted (error 1)"},
        {State::Conflict, "192.9.200.2", "Ethernet", "",
         "192.9.200.2 is in use by another device on Ethernet: give this PC its own \"ip\" in "
         "ipCfg.json"},
    };
    for (const Case& c : cases) {
        BridgeStatus status;
        status.deviceNetwork.state = c.state;
        status.deviceNetwork.address = c.address;
        status.deviceNetwork.subnet = "192.9.200.0/24";
        status.deviceNetwork.adapter = c.adapter;
        status.deviceNetwork.detail = c.detail;
        const StatusTexts texts = StatusTexts::From(status);
        EXPECT_EQ(texts.deviceNetwork, c.row);
        EXPECT_EQ(texts.deviceNetworkNeedsRight, c.state == State::NeedsRight) << c.row;
    }
    EXPECT_EQ(std::string(StatusTexts::kDeviceNetworkCaption), "Device network:");
}

}  // namespace
}  // namespace sevrin
