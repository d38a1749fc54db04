#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "fixtures/FakeDeviceDiscovery.h"
#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "shell/QuietSender.h"
#include "shell/StatusWindowModel.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;

MainProcessOptions LoopbackBridge(uint16_t devicePort) {
    MainProcessOptions options;
    options.senderFactory = [](SenderKind) { return std::make_unique<test::QuietSender>(); };
    options.intervalMs = 50;
    options.addressFile = "/nonexistent/ipCfg.json";
    options.discoveryTargets = {"127.0.0.1"};
    options.firstLocalPort = 0;
    options.udp.destPort = devicePort;
    options.isAdministrator = [] { return false; };
    return options;
}

class StatusWindowModelTest : public ::testing::Test {
protected:
    test::FakeDeviceDiscovery device{"127.0.0.1", 0};
    test::LogCapture log;
};

TEST_F(StatusWindowModelTest, InitialisesWithNotConnectedBeforeTheBridgeStarts) {
    ASSERT_TRUE(device.Bound());
    device.AnswerWith("127.0.0.1", 1);
    StatusWindowModel model(LoopbackBridge(device.Port()));
    EXPECT_EQ(model.StatusText(), "Disconnect");
    EXPECT_EQ(model.RefreshMs(), 1000);

    model.BeginInitialisation();
    EXPECT_EQ(log.Out(), std::vector<std::string>{"init"});
    EXPECT_EQ(model.StatusText(), "Not Connected");
    // Nothing reaches the network before the bridge is started.
    EXPECT_FALSE(device.WaitForRequests(1, 200ms));
    EXPECT_EQ(model.Refresh(), "Not Connected");

    model.StartBridge();
    ASSERT_TRUE(device.WaitForRequests(1));
    ASSERT_TRUE(test::PollUntil([&] { return model.Refresh() == "Connected"; }, 10s));
    EXPECT_EQ(model.StatusText(), "Connected");
}

TEST_F(StatusWindowModelTest, StartsTheBridgeOnceAndStopsItForGood) {
    ASSERT_TRUE(device.Bound());
    StatusWindowModel model(LoopbackBridge(device.Port()));
    model.BeginInitialisation();
    model.StartBridge();
    model.StartBridge();
    ASSERT_TRUE(device.WaitForRequests(3));
    // One bridge: every request comes from the same discovery socket.
    for (const auto& request : device.Requests())
        EXPECT_EQ(request.sourcePort, device.Requests()[0].sourcePort);

    device.AnswerWith("127.0.0.1", 1);
    ASSERT_TRUE(test::PollUntil([&] { return model.Refresh() == "Connected"; }, 10s));

    model.StopBridge();
    EXPECT_TRUE(model.BridgeStopped());
    EXPECT_EQ(model.Refresh(), "Not Connected");
    // Stopped means silent, and starting again does not bring it back.
    model.StartBridge();
    model.StopBridge();
    const std::size_t requests = device.RequestCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(device.RequestCount(), requests);
}

}  // namespace
}  // namespace sevrin
