#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MainProcess.h"
#include "device_link/DeviceProtocol.h"
#include "fixtures/ClosedPort.h"
#include "fixtures/DeviceNetworkPresent.h"
#include "fixtures/LogCapture.h"
#include "fixtures/RecordingSender.h"
#include "fixtures/ShotRecorder.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using Delivery = ShotReport::Delivery;
using Missed = ShotReport::Missed;

std::string Framed(const std::string& body) {
    return DeviceProtocol::AddLengthPrefix(body);
}

const std::string kReady =
    Framed(R"({"Type":"LcdState","Data":{"flags":"7","nums":"1","placement":["0","5","9"]}})");
const std::string kHeartbeat = Framed(R"({"Type":"RetDevLiveEth"})");
const std::string kClub = Framed(R"({"Type":"Club","Data":{"Speed_kph":"161"}})");

std::string Ball(int id) {
    return Framed(R"({"Type":"Ball","Data":{"ShotID":")" + std::to_string(id) +
                  R"(","Speed_kph":"161"}})");
}

std::vector<std::string> ShotCalls(int first, int last) {
    std::vector<std::string> calls;
    for (int id = first; id <= last; ++id) {
        calls.push_back("ball " + std::to_string(id) + " 100.000000");
        calls.push_back("club 161.000000");
    }
    return calls;
}

OutputConfig Config(SenderKind kind, int port, const std::string& name = {}) {
    OutputConfig config;
    config.kind = kind;
    config.port = port;
    config.name = name;
    return config;
}

// Three outputs on recording senders, the second of which can be held as a
// program that stopped reading; the test's thread is the device link.
class ThreeOutputsTest : public ::testing::Test {
protected:
    static constexpr std::size_t kQueue = 8;

    ThreeOutputsTest() {
        MainProcessOptions options;
        options.outputs = {Config(kSenderGSpro, 0), Config(kSenderGSpro, 9211, "Coach PC"),
                           Config(kSenderE6, 0)};
        options.outputSenderFactory = [this](const OutputConfig& config) {
            auto sender = std::make_unique<test::RecordingSender>(calls[config.name], true);
            senders[config.name] = sender.get();
            return sender;
        };
        options.output.queueCapacity = kQueue;
        options.intervalMs = 50;
        options.addressFile = "/nonexistent/ipCfg.json";
        options.discoveryTargets = {"127.0.0.1"};
        options.firstLocalPort = 0;
        options.udp.destPort = noDevice.Port();
        options.isAdministrator = [] { return false; };
        options.adapterLayer = test::DeviceNetworkPresent();
        bridge = std::make_unique<MainProcess>(options);
        bridge->SetObserver(&recorder);
        bridge->Start();
    }

    // A device message, then the two free outputs have every message so far.
    void Device(const std::string& message, std::size_t sofar) {
        bridge->OnDeviceMessage(0, message);
        for (const char* name : {"GSPro", "E6 Connect"}) {
            ASSERT_EQ(calls[name].WaitFor(sofar).size(), sofar) << name;
        }
    }

    test::LogCapture log;
    test::ClosedPort noDevice;
    test::ShotRecorder recorder;  // outlives the bridge
    std::map<std::string, test::Calls> calls;
    std::map<std::string, test::RecordingSender*> senders;  // owned by the bridge
    std::unique_ptr<MainProcess> bridge;
};

// The held output's queue fills and refuses shots; the device link and the
// other two get every message all along, and the held one gets what it
// queued, in order, once it reads again.
TEST_F(ThreeOutputsTest, AHeldOutputHoldsUpNeitherTheDeviceLinkNorTheOthers) {
    ASSERT_EQ(bridge->Outputs().size(), 3u);
    test::RecordingSender& coach = *senders.at("Coach PC");
    coach.Hold();
    // E6 Connect takes heartbeats and readiness too: its sender skips them.
    Device(kReady, 1);
    ASSERT_TRUE(coach.WaitUntilBlocked());
    std::size_t sofar = 1;
    for (int id = 1; id <= 10; ++id) {
        Device(kHeartbeat, ++sofar);
        Device(Ball(id), ++sofar);
        Device(kClub, ++sofar);
    }
    // Still held: ready, then the shots that found room, refused after that.
    EXPECT_EQ(calls["Coach PC"].All(), std::vector<std::string>{"ready true"});
    for (int id = 5; id <= 10; ++id) {
        EXPECT_EQ(log.CountErr("Shot " + std::to_string(id) +
                               " not delivered to Coach PC: its queue is full"),
                  1u)
            << id;
    }
    EXPECT_EQ(log.CountErr("Shot 4 not delivered to Coach PC: its queue is full"), 0u);
    const BridgeStatus held = bridge->Status();
    ASSERT_EQ(held.outputs.size(), 3u);
    EXPECT_EQ(held.outputs[1].name, "Coach PC");
    EXPECT_EQ(held.outputs[1].queued, kQueue);
    // Every heartbeat went to make room, or found none.
    EXPECT_EQ(held.outputs[1].statusDropped, 10u);
    EXPECT_EQ(held.outputs[0].queued, 0u);

    std::vector<std::string> expected{"ready true"};
    for (int id = 1; id <= 10; ++id) {
        expected.push_back("heartbeat");
        expected.push_back("ball " + std::to_string(id) + " 100.000000");
        expected.push_back("club 161.000000");
    }
    EXPECT_EQ(calls["GSPro"].All(), expected);
    EXPECT_EQ(calls["E6 Connect"].All(), expected);

    coach.Release();
    std::vector<std::string> coachExpected{"ready true"};
    for (const std::string& call : ShotCalls(1, 4)) coachExpected.push_back(call);
    EXPECT_EQ(calls["Coach PC"].WaitFor(coachExpected.size()), coachExpected);

    const std::vector<ShotReport> shots = recorder.WaitFor(10);
    ASSERT_EQ(shots.size(), 10u);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shots[i].shotNumber, static_cast<int>(i) + 1);  // one sequence for all
        EXPECT_EQ(shots[i].delivery, Delivery::Written);
        ASSERT_EQ(shots[i].outputs.size(), 3u);
        EXPECT_EQ(shots[i].outputs[2].delivery, Delivery::Written);
        const bool refused = i >= 4;
        EXPECT_EQ(shots[i].outputs[1].delivery, refused ? Delivery::NotSent : Delivery::Written);
        EXPECT_EQ(shots[i].outputs[1].missed, refused ? Missed::QueueFull : Missed::None);
    }
    const BridgeStatus after = bridge->Status();
    EXPECT_EQ(after.outputs[1].delivered, 4u);
    EXPECT_EQ(after.outputs[1].notDelivered, 6u);
    EXPECT_EQ(after.outputs[1].queueFull, 6u);
    EXPECT_EQ(after.outputs[0].delivered, 10u);
    EXPECT_EQ(after.counts.delivered, 10u);
}

// At the stop, what a connected output still had queued is not sent because
// it was busy, not because it was away.
TEST_F(ThreeOutputsTest, WhatWaitsAtTheStopIsNotSentWhileBusy) {
    test::RecordingSender& coach = *senders.at("Coach PC");
    coach.Hold();
    Device(Ball(11), 1);
    ASSERT_TRUE(coach.WaitUntilBlocked());
    Device(kClub, 2);
    Device(Ball(12), 3);
    Device(kClub, 4);
    // The stop begins: a shot the device still sends meanwhile is no shot an
    // output's queue had no room for.
    bridge->Interrupt();
    bridge->OnDeviceMessage(0, Ball(13));
    bridge.reset();
    for (const std::string& line : log.Err()) {
        EXPECT_EQ(line.find("its queue is full"), std::string::npos) << line;
    }
    EXPECT_EQ(log.CountErr("Shot 11 not delivered to Coach PC: stopped while Coach PC was busy"),
              1u);
    EXPECT_EQ(log.CountErr("Shot 12 not delivered to Coach PC: stopped while Coach PC was busy"),
              1u);
    EXPECT_EQ(log.CountErr("Shot 12 not delivered: Coach PC is not connected"), 0u);
    std::vector<ShotReport> shots = recorder.Shots();
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[2].ball.shotId, 13);
    shots.pop_back();
    for (const ShotReport& shot : shots) {
        EXPECT_EQ(shot.delivery, Delivery::Written);
        EXPECT_EQ(shot.outputs[1].delivery, Delivery::NotSent);
        EXPECT_EQ(shot.outputs[1].missed, Missed::Busy);
        EXPECT_TRUE(shot.outputs[1].connected);
    }
}

}  // namespace
}  // namespace sevrin
