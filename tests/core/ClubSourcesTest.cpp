/*
 * Checks which club and hand a shot is recorded with. Two table tests call ClubSources directly:
 * one reads a club and hand from the simulator outputs, the other chooses between GSPro, the bus
 * and the user's pick. The last test sends balls through a whole MainProcess, with PlayerSender as
 * the simulator and Hints as the other two sources, and reads the result from the last shot in its
 * status.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ClubSources.h"
#include "core/MainProcess.h"
#include "device_link/DeviceProtocol.h"

namespace sevrin {
namespace {

// For a kind other than GSPro the club and hand are dropped and sender.gspro stays unset.
OutputState Output(SenderKind kind, const std::string& club, const std::string& handed) {
    OutputState state;
    state.kind = kind;
    if (kind == kSenderGSpro) {
        GSproState gspro;
        gspro.club = club;
        gspro.handed = handed;
        state.sender.gspro = gspro;
    }
    return state;
}

TEST(ClubSourcesTest, GSprosPlayerInCodes) {
    // Codes come out in upper case with the digit first, so "W3" gives "3W" and "7i" gives "7I".
    // An unknown hand is emptied without losing the club: "PW" with "both" gives "PW" and no hand.
    const struct {
        const char* what;
        std::vector<OutputState> outputs;
        ClubInHand expected;
    } cases[] = {
        {"no outputs", {}, {}},
        {"letter first", {Output(kSenderGSpro, "W3", "RH")}, {"3W", "rh"}},
        {"number first, lower case", {Output(kSenderGSpro, "7i", "LH")}, {"7I", "lh"}},
        {"driver", {Output(kSenderGSpro, "DR", "RH")}, {"DR", "rh"}},
        {"putter", {Output(kSenderGSpro, "PT", "")}, {"PT", ""}},
        {"a wedge", {Output(kSenderGSpro, "sw", "RH")}, {"SW", "rh"}},
        {"no code: kept as it came", {Output(kSenderGSpro, "X9", "RH")}, {"X9", "rh"}},
        {"an unknown hand", {Output(kSenderGSpro, "PW", "both")}, {"PW", ""}},
        {"GSPro has named nobody yet", {Output(kSenderGSpro, "", "")}, {}},
        {"the first GSPro output that names a player",
         {Output(kSenderE6, "", ""), Output(kSenderGSpro, "", ""), Output(kSenderGSpro, "H4", "LH"),
          Output(kSenderGSpro, "DR", "RH")},
         {"4H", "lh"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClubSources::FromGspro(c.outputs), c.expected) << c.what;
    }
}

TEST(ClubSourcesTest, EachFromTheFirstThatNamesIt) {
    const ClubInHand none;
    const struct {
        const char* what;
        ClubInHand gspro;
        // Unset means the bus has no turn to report; a turn may also be set and still lack a club.
        std::optional<ClubInHand> bus;
        ClubInHand picked;
        ClubInHand expected;
    } cases[] = {
        {"nobody said", none, std::nullopt, none, none},
        {"GSPro before all", {"7I", "rh"}, ClubInHand{"DR", "lh"}, {"PT", "lh"}, {"7I", "rh"}},
        {"the bus before the pick", none, ClubInHand{"DR", "lh"}, {"PT", "rh"}, {"DR", "lh"}},
        {"the pick last", none, std::nullopt, {"PT", "rh"}, {"PT", "rh"}},
        {"a turn with no club leaves the pick's", none, ClubInHand{"", "lh"}, {"9I", "rh"},
         {"9I", "lh"}},
        {"GSPro's club, the bus's hand", {"5W", ""}, ClubInHand{"3W", "lh"}, none, {"5W", "lh"}},
    };
    // Club and hand are settled separately. With a bus turn of no club and "lh" and a pick of "9I"
    // and "rh", the club falls through to the pick while the hand stays with the bus: "9I", "lh".
    for (const auto& c : cases) {
        EXPECT_EQ(ClubSources::Choose(c.gspro, c.bus, c.picked), c.expected) << c.what;
    }
}

// A simulator that has named its player, as GSPro's reply does.
class PlayerSender : public IModeSend {
public:
    explicit PlayerSender(std::string club) : m_club(std::move(club)) {}
    void SendHeartbeat() override {}
    void SendReady(bool) override {}
    void SendBallData(BallData) override {}
    void SendClubData(ClubData) override {}
    SenderStatus Status() const override {
        SenderStatus status;
        // Without a club the gspro part stays unset, so the process has to turn to the hints.
        if (m_club.empty()) return status;
        GSproState gspro;
        gspro.handed = "RH";
        gspro.club = m_club;
        status.gspro = gspro;
        return status;
    }

private:
    std::string m_club;
};

// What the window and the bus say, as the test sets it.
class Hints : public IClubHints {
public:
    std::optional<ClubInHand> BusTurn() const override { return bus; }
    ClubInHand Picked() const override { return picked; }
    // The test changes these two while the process holds a pointer to the object, so the next ball
    // meets the new values.
    std::optional<ClubInHand> bus;
    ClubInHand picked;
};

std::string Ball(int id) {
    return DeviceProtocol::AddLengthPrefix(R"({"Type":"Ball","Data":{"ShotID":")" +
                                           std::to_string(id) + R"(","Speed_kph":"161"}})");
}

// The club is the one in hand when the ball came; a change counts from the
// next ball on.
TEST(ClubSourcesTest, EveryShotTakesTheClubInHandWhenItsBallCame) {
    // Runs the same steps without and with a GSPro player. With one, "i8" becomes "8I" and wins
    // over each hint set below.
    for (const std::string& gspro : {std::string(), std::string("i8")}) {
        SCOPED_TRACE(gspro);
        // Declared before process so that it is destroyed after it; the process is given its
        // address.
        Hints hints;
        MainProcess process;
        process.AttachSender(std::make_unique<PlayerSender>(gspro));
        // Fetches the status anew on each call, so the checks between balls would notice a
        // recorded shot being altered.
        const auto inHand = [&] { return process.Status().lastShot.inHand; };
        const ClubInHand fromGspro{"8I", "rh"};
        const bool named = !gspro.empty();

        // The message is handed straight to the process, so no device, network or Start is needed.
        process.OnDeviceMessage(0, Ball(1));
        EXPECT_EQ(inHand(), named ? fromGspro : ClubInHand{});
        process.SetClubHints(&hints);
        EXPECT_EQ(inHand(), named ? fromGspro : ClubInHand{});
        hints.picked = {"PW", "lh"};
        EXPECT_EQ(inHand(), named ? fromGspro : ClubInHand{});
        process.OnDeviceMessage(0, Ball(2));
        EXPECT_EQ(inHand(), named ? fromGspro : (ClubInHand{"PW", "lh"}));
        // This turn names no hand, so ball 3 takes "DR" from the bus and "lh" from the pick.
        hints.bus = ClubInHand{"DR", ""};
        process.OnDeviceMessage(0, Ball(3));
        EXPECT_EQ(inHand(), named ? fromGspro : (ClubInHand{"DR", "lh"}));
        // With the turn gone, ball 4 falls back to the pick; the "DR" of ball 3 is not carried
        // over.
        hints.bus.reset();
        process.OnDeviceMessage(0, Ball(4));
        EXPECT_EQ(inHand(), named ? fromGspro : (ClubInHand{"PW", "lh"}));
    }
}

}  // namespace
}  // namespace sevrin
