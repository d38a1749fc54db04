#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures/ClosedPort.h"
#include "fixtures/LogCapture.h"
#include "fixtures/LoopbackTcpServer.h"
#include "senders/CreateSender.h"
#include "senders/ModeSendCreativeGolf.h"
#include "senders/ModeSendE6.h"
#include "senders/ModeSendGSpro.h"
#include "senders/ModeSendProTee.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;

template <typename T>
bool Is(const std::unique_ptr<IModeSend>& sender) {
    return dynamic_cast<T*>(sender.get()) != nullptr;
}

TEST(CreateSenderTest, EachKnownKindAndNothingElse) {
    test::LogCapture log;
    SenderSettings settings;
    test::ClosedPort closed;
    settings.port = closed.Port();  // nothing listens there
    EXPECT_TRUE(Is<ModeSendGSpro>(CreateSender(kSenderGSpro, settings)));
    EXPECT_TRUE(Is<ModeSendProTee>(CreateSender(kSenderProTee, settings)));
    EXPECT_TRUE(Is<ModeSendE6>(CreateSender(kSenderE6, settings)));
    EXPECT_TRUE(Is<ModeSendCreativeGolf>(CreateSender(kSenderCreativeGolf, settings)));
    EXPECT_EQ(CreateSender(4, settings), nullptr);
    EXPECT_EQ(CreateSender(-1, settings), nullptr);
}

TEST(CreateSenderTest, SettingsReachTheSender) {
    test::LogCapture log;
    test::LoopbackTcpServer server;
    SenderSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.Port();
    settings.creativeGolfAppKey = "0123456789ABCDEF";
    settings.creativeGolfConnectorKey = std::string(64, '\0');
    auto sender = CreateSender(kSenderCreativeGolf, settings);
    const std::string auth =
        ModeSendCreativeGolf::Base64(
            R"({"protocol":"CLIENT","AUTH":{"AppKey":"0123456789ABCDEF","SensorName":"Dravix"}})") +
        "\r\n";
    ASSERT_TRUE(server.WaitForBytes(auth.size()));
    EXPECT_EQ(server.Connections(), std::vector<std::string>{auth});
    EXPECT_TRUE(log.Err().empty());
}

}  // namespace
}  // namespace sevrin
