#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/GSproReceiver.h"
#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "senders/QuickLink.h"
#include "senders/ModeSendGSpro.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::GSproReceiver;
using Style = GSproReceiver::Style;

ModeSendGSproOptions OptionsFor(uint16_t port) {
    ModeSendGSproOptions options;
    options.link = test::QuickLink(port);
    return options;
}

BallData Ball(int32_t id) {
    BallData ball;
    ball.shotId = id;
    ball.speed = 100.0f + static_cast<float>(id % 50);
    ball.backSpin = 3000.0f;
    ball.carry = 150.0f;
    return ball;
}

ClubData Club() {
    ClubData club;
    club.speed = 150.0f;
    club.loft = 20.0f;
    return club;
}

std::unique_ptr<ModeSendGSpro> Connected(const ModeSendGSproOptions& options) {
    auto sender = std::make_unique<ModeSendGSpro>(options);
    test::PollUntil([&] { return sender->Status().connected; }, 10s);
    return sender;
}

// Every shot there, whole, in order, once: numbers first to last.
void ExpectShots(const GSproReceiver& receiver, int first, int last) {
    const std::vector<GSproReceiver::Shot> shots = receiver.Shots();
    ASSERT_EQ(shots.size(), static_cast<std::size_t>(last - first + 1))
        << receiver.LostReads() << " reads lost";
    for (std::size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shots[i].number, first + static_cast<int>(i));
        EXPECT_TRUE(shots[i].ball);
        EXPECT_TRUE(shots[i].club);
    }
    EXPECT_EQ(receiver.LostReads(), 0);
    EXPECT_FALSE(receiver.Crashed());
}

bool HasShots(const GSproReceiver& receiver, std::size_t count) {
    return receiver.Shots().size() >= count || receiver.Crashed() || receiver.LostReads() > 0;
}

// The device's shots, the club right behind its ball; with status, a
// heartbeat and readiness changes around each, as the device sends them.
void SendShots(ModeSendGSpro& sender, int first, int last, bool status) {
    for (int id = first; id <= last; ++id) {
        if (status) {
            sender.SendHeartbeat();
            sender.SendReady(true);
        }
        sender.SendBallData(Ball(id));
        sender.SendClubData(Club());
        if (status) sender.SendReady(false);
    }
}

TEST(GSproReceiversTest, EveryReadingStyleGetsEveryShotWholeWithItsClub) {
    struct Case {
        const char* what;
        Style style;
        int answer;
        int shots;
    };
    const Case cases[] = {
        {"one object per read, answering shots", Style::OneObjectPerRead, 200, 20},
        {"parse per read, silent", Style::ParsePerRead, 0, 20},
        {"whole buffer, silent", Style::WholeBuffer, 0, 20},
        {"club only from the shot message", Style::ClubOnlyWithBall, 200, 20},
        {"club only from the shot message, silent", Style::ClubOnlyWithBall, 0, 20},
        {"streaming", Style::Streaming, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        GSproReceiver receiver(c.style, c.answer);
        ModeSendGSproOptions options = OptionsFor(receiver.Port());
        // Heartbeats and readiness get no answer: only the gap keeps them
        // apart. This shared test machine may leave a reader unscheduled
        // for longer than a golfer's PC does (60 ms was seen to merge two
        // under a full test run beside two builds).
        options.pacing.gap = 100ms;
        auto sender = Connected(options);
        ASSERT_TRUE(sender->Status().connected);
        SendShots(*sender, 1, c.shots, true);
        ASSERT_TRUE(receiver.WaitUntil([&](const GSproReceiver& r) {
            return HasShots(r, static_cast<std::size_t>(c.shots)) &&
                   r.Messages().size() >= static_cast<std::size_t>(4 * c.shots);
        }));
        ExpectShots(receiver, 1, c.shots);
        EXPECT_EQ(receiver.Heartbeats(), c.shots);
        // Every message understood: nothing merged, nothing lost.
        EXPECT_EQ(receiver.Messages().size(), static_cast<std::size_t>(4 * c.shots));
        const std::uint64_t accepted = c.answer == 200 ? static_cast<std::uint64_t>(c.shots) : 0u;
        EXPECT_TRUE(test::PollUntil(
            [&] { return sender->Status().messagesAccepted == accepted; }, 10s));
        EXPECT_EQ(sender->Status().messagesDropped, 0u);
    }
}

// A receiver that answers shots, as GSPro does, gets a whole stream of them
// one per read, and after it stopped reading for 5 s (a stopped process)
// while shots kept coming, it reads them one at a time.
TEST(GSproReceiversTest, AReceiverThatAnswersGetsEveryShotAlsoAfterAStall) {
    test::LogCapture log;
    GSproReceiver receiver(Style::OneObjectPerRead, 200);
    auto sender = Connected(OptionsFor(receiver.Port()));
    ASSERT_TRUE(sender->Status().connected);
    SendShots(*sender, 1, 200, false);
    ASSERT_TRUE(receiver.WaitUntil([](const GSproReceiver& r) { return HasShots(r, 200); }));
    ExpectShots(receiver, 1, 200);

    GSproReceiver stalling(Style::OneObjectPerRead, 200);
    sender = Connected(OptionsFor(stalling.Port()));
    ASSERT_TRUE(sender->Status().connected);
    SendShots(*sender, 1, 10, false);
    ASSERT_TRUE(stalling.WaitUntil([](const GSproReceiver& r) { return HasShots(r, 10); }));
    stalling.PauseFor(5s);
    SendShots(*sender, 11, 30, false);
    ASSERT_TRUE(stalling.WaitUntil([](const GSproReceiver& r) { return HasShots(r, 30); }));
    ExpectShots(stalling, 1, 30);
    // The last answer may still be on its way.
    EXPECT_TRUE(test::PollUntil([&] { return sender->Status().messagesAccepted == 30u; }, 10s));
}

// A club later than the window: the ball went alone, the club follows it
// under the ball's number.
TEST(GSproReceiversTest, AClubLaterThanTheWindowStillArrives) {
    test::LogCapture log;
    GSproReceiver receiver(Style::Streaming, 200);
    ModeSendGSproOptions options = OptionsFor(receiver.Port());
    options.shotWindow = 50ms;
    auto sender = Connected(options);
    ASSERT_TRUE(sender->Status().connected);
    sender->SendBallData(Ball(4));
    ASSERT_TRUE(receiver.WaitUntil([](const GSproReceiver& r) { return !r.Shots().empty(); }));
    EXPECT_FALSE(receiver.Shots()[0].club);
    // Counted apart, for the shot it belongs to, once its answer is in.
    ASSERT_TRUE(test::PollUntil([&] { return sender->Status().messagesAccepted == 1u; }, 10s));
    const SenderTraffic late = sender->TakeLateBallTraffic();
    EXPECT_EQ(late.messagesSent, 1u);
    EXPECT_EQ(late.messagesAccepted, 1u);
    EXPECT_EQ(sender->Traffic().messagesSent, 0u);
    sender->SendClubData(Club());
    ASSERT_TRUE(receiver.WaitUntil([](const GSproReceiver& r) { return r.Messages().size() == 2; }));
    ExpectShots(receiver, 4, 4);
    EXPECT_NE(receiver.Messages()[0].find(R"("ContainsBallData":true,"ContainsClubData":false)"),
              std::string::npos);
    EXPECT_NE(receiver.Messages()[1].find(R"("ContainsBallData":false,"ContainsClubData":true)"),
              std::string::npos);
    // A second ball before the first's club: the first goes alone at once.
    sender->SendBallData(Ball(5));
    sender->SendBallData(Ball(6));
    sender->SendClubData(Club());
    ASSERT_TRUE(receiver.WaitUntil([](const GSproReceiver& r) { return r.Shots().size() == 3; }));
    const std::vector<GSproReceiver::Shot> shots = receiver.Shots();
    EXPECT_EQ(shots[1].number, 5);
    EXPECT_FALSE(shots[1].club);
    EXPECT_EQ(shots[2].number, 6);
    EXPECT_TRUE(shots[2].club);
}

// A receiver that never answers: only the first shot waits out the bound.
// With a long bound, waiting on every shot would take minutes.
TEST(GSproReceiversTest, ANeverAnsweringReceiverIsWaitedOnOnce) {
    test::LogCapture log;
    GSproReceiver receiver(Style::WholeBuffer, 0);
    ModeSendGSproOptions options = OptionsFor(receiver.Port());
    options.pacing.answerWait = 3s;
    auto sender = Connected(options);
    ASSERT_TRUE(sender->Status().connected);
    SendShots(*sender, 1, 40, false);
    ASSERT_TRUE(receiver.WaitUntil([](const GSproReceiver& r) { return HasShots(r, 40); }, 20s));
    ExpectShots(receiver, 1, 40);
    EXPECT_EQ(sender->Status().messagesAccepted, 0u);
}

}  // namespace
}  // namespace sevrin
