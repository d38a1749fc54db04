#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/MainProcess.h"
#include "device_link/DeviceProtocol.h"
#include "fixtures/GSproReceiver.h"
#include "fixtures/LogCapture.h"
#include "fixtures/LoopbackTcpServer.h"
#include "fixtures/PollUntil.h"
#include "fixtures/RecordingSender.h"
#include "fixtures/ShotRecorder.h"
#include "senders/ModeSendGSpro.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;

using test::Calls;
using test::RecordingSender;
using test::ShotRecorder;

// The device's framing: any four characters, then the JSON body.
std::string Framed(const std::string& body) {
    return DeviceProtocol::AddLengthPrefix(body);
}

std::string LcdState(const std::string& flags, const std::string& placement) {
    return Framed(R"({"Type":"LcdState","Data":{"flags":")" + flags +
                  R"(","nums":"1","placement":)" + placement + "}}");
}

class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() { process.AttachSender(std::make_unique<RecordingSender>(calls)); }

    Calls calls;
    MainProcess process;
};

TEST_F(DispatchTest, ReadinessFollowsStateCodeAndPlacement) {
    struct Case {
        std::string flags;
        std::string placement;
        std::string call;
    };
    const Case cases[] = {
        {"7", R"(["0","5","9"])", "ready true"},
        {"3", R"(["0","0","9"])", "ready false"},
        {"5", R"(["1","1","1"])", "ready false"},
        {"3", R"(["-1","1","0"])", "ready true"},
        {"3", R"(["4","0","0"])", "ready true"},
        {"7", R"(["1","1"])", "ready false"},  // a short array fills no placement
        {"0", R"(["1","1","1"])", "ready false"},
    };
    for (const Case& c : cases) {
        calls.Clear();
        test::LogCapture log;
        process.OnDeviceMessage(0, LcdState(c.flags, c.placement));
        EXPECT_EQ(calls.WaitFor(1), std::vector<std::string>{c.call})
            << c.flags << " " << c.placement;
    }
    // Every report goes on, changed or not.
    calls.Clear();
    process.OnDeviceMessage(0, LcdState("7", R"(["0","5","9"])"));
    process.OnDeviceMessage(0, LcdState("7", R"(["0","5","9"])"));
    EXPECT_EQ(calls.WaitFor(2), std::vector<std::string>(2, "ready true"));
}

TEST_F(DispatchTest, EachKindMakesOneCallInOrderOfArrival) {
    process.OnDeviceMessage(0,
                            Framed(R"({"Type":"Ball","Data":{"ShotID":"3","Speed_kph":"161"}})"));
    process.OnDeviceMessage(0, Framed(R"({"Type":"Club","Data":{"Speed_kph":"161"}})"));
    process.OnDeviceMessage(0, Framed(R"({"Type":"RetDevLiveEth","Data":{"IP":"x"}})"));
    EXPECT_EQ(calls.WaitFor(3),
              (std::vector<std::string>{"ball 3 100.000000", "club 161.000000", "heartbeat"}));
}

TEST_F(DispatchTest, AnyMessageIsASignOfLifeEvenWhenItCallsNothing) {
    const char* const messages[] = {
        "0019{\"Type\":\"Unknown\"}", "0004}{x]", "0000", "XXXX{\"Type\":\"ball\"}", "abc", "",
    };
    for (const char* message : messages) {
        // Gone at the end of each round: its output's thread has ended.
        MainProcess fresh;
        fresh.AttachSender(std::make_unique<RecordingSender>(calls));
        test::LogCapture log;
        EXPECT_FALSE(fresh.IsConnected());
        const auto before = std::chrono::steady_clock::now();
        fresh.OnDeviceMessage(0, message);
        EXPECT_TRUE(fresh.IsConnected()) << message;
        EXPECT_GE(fresh.LastMessageTime(), before) << message;
    }
    EXPECT_TRUE(calls.All().empty());
}

TEST(DispatchWithoutSenderTest, IsGuarded) {
    MainProcess process;
    process.OnDeviceMessage(0, LcdState("7", R"(["0","5","9"])"));
    EXPECT_TRUE(process.IsConnected());
}

TEST(DispatchThreadTest, LivenessIsReadableFromAnotherThread) {
    Calls calls;
    MainProcess process;
    process.AttachSender(std::make_unique<RecordingSender>(calls));
    std::thread device([&] {
        for (int i = 0; i < 200; ++i) process.OnDeviceMessage(0, Framed(R"({"Type":"None"})"));
    });
    // A reader that sees the flag also sees a time stamp.
    while (!process.IsConnected()) std::this_thread::yield();
    EXPECT_NE(process.LastMessageTime(), std::chrono::steady_clock::time_point{});
    device.join();
}

// With a shot window the club that follows its ball at once goes out with
// it in one message; without one, each in its own message as before.
TEST(DispatchToGSproTest, DeviceMessagesBecomeTheExactSimulatorTexts) {
    const std::string ready =
        R"({"APIversion":"1","DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"LaunchMonitorBallDetected":true,"LaunchMonitorIsReady":true},"ShotNumber":1,"Units":"Yards"})";
    const std::string heartbeat =
        R"({"APIversion":"1","DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"IsHeartBeat":true,"LaunchMonitorIsReady":true},"ShotNumber":1,"Units":"Yards"})";
    const std::string ballData =
        R"("BallData":{"BackSpin":2958.0,"CarryDistance":218.72265625,"HLA":-1.5,"SideSpin":-500.0,"Speed":150.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0,"VLA":12.25})";
    const std::string clubData =
        R"("ClubData":{"AngleOfAttack":-3.5,"ClosureRate":1250.0,"FaceToTarget":-2.0,"HorizontalFaceImpact":0.0,"Lie":0.5,"Loft":14.75,"Path":1.25,"Speed":100.0,"SpeedAtImpact":0.0,"VerticalFaceImpact":0.0})";
    const std::string tail = R"("DeviceID":"Dravix","ShotDataOptions":{)";
    struct Case {
        const char* what;
        std::chrono::milliseconds window;
        std::string shot;
    };
    const Case cases[] = {
        {"one shot message", ModeSendGSproOptions::kDefaultShotWindow,
         R"({"APIversion":"1",)" + ballData + "," + clubData + "," + tail +
             R"("ContainsBallData":true,"ContainsClubData":true},"ShotNumber":7,"Units":"Yards"})"},
        {"no window: ball, then club", 0ms,
         R"({"APIversion":"1",)" + ballData + "," + tail +
             R"("ContainsBallData":true,"ContainsClubData":false},"ShotNumber":7,"Units":"Yards"})"
             R"({"APIversion":"1",)" +
             clubData + "," + tail +
             R"("ContainsBallData":false,"ContainsClubData":true},"ShotNumber":7,"Units":"Yards"})"},
    };
    const std::string ball = Framed(
        R"({"Type":"Ball","Data":{"ShotID":"7","Speed_kph":"241.5","Azimuth_deg":"-1.5","Launch_deg":"12.25",)"
        R"("TotalSpin_rpm":"3000","BackSpin_rpm":"2958","SideSpin_rpm":"-500","FlightCarry_meters":"200"}})");
    const std::string club = Framed(
        R"({"Type":"Club","Data":{"Smash":"1.4","Speed_kph":"161","FaceToTarget":"2","FaceToPath":"3",)"
        R"("WavePath":"1.25","AttackAngle":"-3.5","Lie":"0.5","Loft":"14.75","CloseRate":"1250",)"
        R"("hitLocX_mm":"1","hitLocY_mm":"2"}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        test::LoopbackTcpServer simulator;
        ModeSendGSproOptions options;
        options.link.port = simulator.Port();
        options.shotWindow = c.window;
        MainProcess process;
        process.AttachSender(std::make_unique<ModeSendGSpro>(options));
        ASSERT_TRUE(log.WaitForOut("Connected to server", 10s));

        process.OnDeviceMessage(0, LcdState("7", R"(["0","5","9"])"));
        process.OnDeviceMessage(0, Framed(R"({"Type":"RetDevLiveEth"})"));
        process.OnDeviceMessage(0, ball);
        process.OnDeviceMessage(0, club);

        const std::string expected = ready + heartbeat + c.shot;
        ASSERT_TRUE(simulator.WaitForBytes(expected.size()));
        EXPECT_EQ(simulator.Connections(), std::vector<std::string>{expected});
    }
}

std::string BallWithId(int id) {
    return Framed(R"({"Type":"Ball","Data":{"ShotID":")" + std::to_string(id) +
                  R"(","Speed_kph":"200"}})");
}

// Through the real link: what the simulator answers is what the shot shows,
// and a device that starts its ids again still gives rising numbers.
TEST(DispatchToGSproTest, DeliveryFollowsTheAnswerAndNumbersNeverGoBack) {
    using Style = test::GSproReceiver::Style;
    using Delivery = ShotReport::Delivery;
    struct Case {
        const char* what;
        int answer;
        Delivery delivery;
    };
    const Case cases[] = {
        {"answered 200", 200, Delivery::Accepted},
        {"answered 501", 501, Delivery::Refused},
        {"never answered", 0, Delivery::Written},
    };
    const std::string club = Framed(R"({"Type":"Club","Data":{"Speed_kph":"150"}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        test::GSproReceiver receiver(Style::Streaming, c.answer);
        ModeSendGSproOptions options;
        options.link.port = receiver.Port();
        options.link.idleSleep = std::chrono::milliseconds(10);
        options.pacing.answerWait = 1s;
        ShotRecorder recorder;  // outlives the bridge, which tells it to the end
        MainProcess process;
        process.SetObserver(&recorder);
        auto sender = std::make_unique<ModeSendGSpro>(options);
        ModeSendGSpro* gspro = sender.get();
        process.AttachSender(std::move(sender));
        ASSERT_TRUE(test::PollUntil([&] { return gspro->Status().connected; }, 10s));

        // The device restarts after its third shot.
        for (const int id : {5, 6, 7, 1, 2}) {
            process.OnDeviceMessage(0, BallWithId(id));
            process.OnDeviceMessage(0, club);
        }
        const std::vector<ShotReport> shots = recorder.WaitFor(5);
        ASSERT_EQ(shots.size(), 5u);
        ASSERT_TRUE(receiver.WaitUntil([](const test::GSproReceiver& r) {
            return r.Shots().size() >= 5;
        }));
        std::vector<int> sent;
        for (const auto& shot : receiver.Shots()) sent.push_back(shot.number);
        EXPECT_EQ(sent, (std::vector<int>{5, 6, 7, 8, 9}));
        const std::vector<int> deviceIds{5, 6, 7, 1, 2};
        for (std::size_t i = 0; i < shots.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shots[i].ball.shotId, deviceIds[i]);
            EXPECT_EQ(shots[i].shotNumber, sent[i]);
            EXPECT_EQ(shots[i].delivery, c.delivery);
        }
    }
}

// A ball whose club never came goes out when the next ball arrives: what
// the simulator said of it belongs to its own shot, not to the next one.
TEST(DispatchToGSproTest, ABallThatTheNextBallSendsAloneKeepsItsOwnDelivery) {
    using Style = test::GSproReceiver::Style;
    using Delivery = ShotReport::Delivery;
    test::LogCapture log;
    test::GSproReceiver receiver(Style::Streaming, 501);
    ModeSendGSproOptions options;
    options.link.port = receiver.Port();
    options.shotWindow = 1h;  // only the next ball or a club ends a ball's wait
    options.pacing.answerWait = 10s;
    ShotRecorder recorder;  // outlives the bridge, which tells it to the end
    MainProcess process;
    process.SetObserver(&recorder);
    auto sender = std::make_unique<ModeSendGSpro>(options);
    ModeSendGSpro* gspro = sender.get();
    process.AttachSender(std::move(sender));
    ASSERT_TRUE(test::PollUntil([&] { return gspro->Status().connected; }, 10s));

    process.OnDeviceMessage(0, BallWithId(3));
    process.OnDeviceMessage(0, BallWithId(4));
    ASSERT_EQ(recorder.WaitFor(1).size(), 1u);
    const ShotReport alone = recorder.Shots()[0];
    EXPECT_EQ(alone.ball.shotId, 3);
    EXPECT_FALSE(alone.hasClub);
    EXPECT_EQ(alone.delivery, Delivery::Refused);
    // The next ball still waits for its club: nothing of it went out yet.
    EXPECT_EQ(process.Status().lastShot.ball.shotId, 4);
    EXPECT_EQ(process.Status().lastShot.delivery, Delivery::Pending);
    process.OnDeviceMessage(0, Framed(R"({"Type":"Club","Data":{"Speed_kph":"150"}})"));
    ASSERT_EQ(recorder.WaitFor(2).size(), 2u);
    EXPECT_TRUE(recorder.Shots()[1].hasClub);
    EXPECT_EQ(recorder.Shots()[1].delivery, Delivery::Refused);
    ASSERT_TRUE(receiver.WaitUntil([](const test::GSproReceiver& r) {
        return r.Shots().size() >= 2;
    }));
    EXPECT_FALSE(receiver.Shots()[0].club);
    EXPECT_TRUE(receiver.Shots()[1].club);
}

// A simulator that stops reading with its connection open: the shot whose
// message cannot go out in time is not sent, though the simulator was
// connected when it came, and the connection is given up.
TEST(DispatchToGSproTest, AShotWhoseSendStallsIsNotSent) {
    using Delivery = ShotReport::Delivery;
    test::LogCapture log;
    test::LoopbackTcpServer simulator(0, test::LoopbackTcpServer::Reading::Never);
    ModeSendGSproOptions options;
    options.link.port = simulator.Port();
    options.link.sendStallTimeout = 300ms;
    // Unpaced, so that the buffers fill within the test's time; the window
    // stays, so that each shot is one message with ball and club.
    options.pacing.answerWait = 0ms;
    options.pacing.answeredPeerWait = 0ms;
    options.pacing.gap = 0ms;
    ShotRecorder recorder;
    MainProcess process;
    process.SetObserver(&recorder);
    auto sender = std::make_unique<ModeSendGSpro>(options);
    ModeSendGSpro* gspro = sender.get();
    process.AttachSender(std::move(sender));
    ASSERT_TRUE(test::PollUntil([&] { return gspro->Status().connected; }, 10s));

    const std::string club = Framed(R"({"Type":"Club","Data":{"Speed_kph":"150"}})");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int shots = 0;
    std::vector<ShotReport> done;
    // Written in batches the output's queue holds, each done with before the
    // next comes, until the buffers are full and a send gives up.
    const auto allWritten = [&] {
        return std::all_of(done.begin(), done.end(),
                           [](const ShotReport& s) { return s.delivery == Delivery::Written; });
    };
    do {
        for (int i = 0; i < 8; ++i) {
            ++shots;
            process.OnDeviceMessage(0, BallWithId(shots));
            process.OnDeviceMessage(0, club);
        }
        done = recorder.WaitFor(static_cast<std::size_t>(shots));
        ASSERT_EQ(done.size(), static_cast<std::size_t>(shots));
    } while (allWritten() && std::chrono::steady_clock::now() < deadline);

    // The first shot not written went out while the simulator was connected:
    // its send stalled. Those behind it found the connection given up.
    const auto first = std::find_if(done.begin(), done.end(), [](const ShotReport& s) {
        return s.delivery != Delivery::Written;
    });
    ASSERT_NE(first, done.end()) << "after " << shots << " shots";
    const ShotReport& shot = *first;
    const auto stalledAt = static_cast<std::uint64_t>(first - done.begin());
    EXPECT_EQ(shot.delivery, Delivery::NotSent);
    EXPECT_GT(stalledAt, 0u);
    EXPECT_EQ(shot.ball.shotId, static_cast<int>(stalledAt) + 1);
    EXPECT_TRUE(shot.hasBall && shot.hasClub);
    EXPECT_TRUE(shot.simulatorConnected);
    for (auto later = first; later != done.end(); ++later) {
        EXPECT_EQ(later->delivery, Delivery::NotSent) << later->ball.shotId;
    }
    const BridgeStatus status = process.Status();
    EXPECT_EQ(status.counts.received, static_cast<std::uint64_t>(shots));
    EXPECT_EQ(status.counts.delivered, stalledAt);
    EXPECT_EQ(log.CountErr("Send stalled: no progress for 300 ms on 127.0.0.1:" +
                           std::to_string(simulator.Port()) + ", dropping the connection"),
              1u);
}

}  // namespace
}  // namespace sevrin
