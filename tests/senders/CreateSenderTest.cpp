/*
 * Checks that a sender kind and one common settings object give the right concrete sender, and
 * that the settings take effect on it. The first test looks only at the type of what comes back;
 * the others let the sender connect to a loopback listener and compare the bytes received there
 * with the expected message. The log capture and the listener are declared before the sender, so
 * the sender is destroyed first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // A null sender casts to null and gives false, so a kind that creates nothing fails its check
    // instead of crashing.
    return dynamic_cast<T*>(sender.get()) != nullptr;
}

TEST(CreateSenderTest, EachKnownKindAndNothingElse) {
    test::LogCapture log;
    SenderSettings settings;
    test::ClosedPort closed;
    settings.port = closed.Port();  // nothing listens there
    // Each sender is a temporary that is gone at the end of its own check, so no two of them run
    // side by side.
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
    // Spelled out here instead of taken from the sender's own message builder, so an app key lost
    // on the way shows up as a difference.
    const std::string auth =
        ModeSendCreativeGolf::Base64(
            R"({"protocol":"CLIENT","AUTH":{"AppKey":"0123456789ABCDEF","SensorName":"Dravix"}})") +
        "\r\n";
    ASSERT_TRUE(server.WaitForBytes(auth.size()));
    EXPECT_EQ(server.Connections(), std::vector<std::string>{auth});
    EXPECT_TRUE(log.Err().empty());
}

// The shot window of the settings: 0 sends the ball at once and its club in
// a message of its own; not set, the built-in window makes them one.
TEST(CreateSenderTest, TheShotWindowSettingReachesTheGSproSender) {
    struct Case {
        const char* what;
        // Empty has to stay distinct from 0 ms, which is a real window.
        std::optional<std::chrono::milliseconds> window;
        bool apart;
    };
    const Case cases[] = {
        {"not set", std::nullopt, false},
        {"0", 0ms, true},
        {"the longest", SenderSettings::kMaxGSproShotWindow, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        test::LoopbackTcpServer server;
        SenderSettings settings;
        settings.port = server.Port();
        settings.gsproShotWindow = c.window;
        auto sender = CreateSender(kSenderGSpro, settings);
        auto* gspro = dynamic_cast<ModeSendGSpro*>(sender.get());
        ASSERT_NE(gspro, nullptr);
        ASSERT_TRUE(server.WaitForConnections(1));
        // The listener can have its client before the sender has noted the connection, so both are
        // waited for before a shot is sent.
        ASSERT_TRUE(log.WaitForOut("Connected to server", 10s));
        BallData ball;
        ball.shotId = 5;
        ball.speed = 60.0f;
        ClubData club;
        club.speed = 150.0f;
        // The club message takes its number from the ball built before it.
        std::string expected = c.apart ? gspro->BuildBallMessage(ball) : std::string();
        expected += c.apart ? gspro->BuildClubMessage(club) : gspro->BuildShotMessage(ball, club);
        gspro->SendBallData(ball);
        gspro->SendClubData(club);
        ASSERT_TRUE(server.WaitForBytes(expected.size()));
        EXPECT_EQ(server.Connections(), std::vector<std::string>{expected});
    }
}

}  // namespace
}  // namespace sevrin
