#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "config/SenderKind.h"
#include "fixtures/ClosedPort.h"
#include "fixtures/LogCapture.h"
#include "fixtures/LoopbackTcpServer.h"
#include "fixtures/PollUntil.h"
#include "senders/CreateSender.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using Authentication = SenderStatus::Authentication;
using test::PollUntil;

struct Kind {
    SenderKind kind;
    Authentication whileConnected;  // before the simulator has asked anything
};

void PrintTo(const Kind& kind, std::ostream* os) {
    *os << SenderKindName(kind.kind);
}

class SenderStatusTest : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<IModeSend> SenderTo(uint16_t port) {
        SenderSettings settings;
        settings.port = port;
        settings.e6DeveloperId = "id";
        settings.e6DeveloperKey = std::string(48, 'a');
        auto sender = CreateSender(GetParam().kind, settings);
        sender->SetChangeHandler([this] { ++changes; });
        return sender;
    }
    bool WaitConnected(const IModeSend& sender, bool connected) {
        return PollUntil([&] { return sender.Status().connected == connected; }, 10s);
    }

    test::LogCapture log;
    std::atomic<int> changes{0};
};

// The status follows the connection, every change is told, and the message
// counts tell sent from dropped shots.
TEST_P(SenderStatusTest, FollowsTheConnectionAndCountsMessages) {
    test::LoopbackTcpServer server;
    auto sender = SenderTo(server.Port());
    ASSERT_TRUE(WaitConnected(*sender, true));
    SenderStatus status = sender->Status();
    EXPECT_EQ(status.address, "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(status.lastConnectError, 0);
    EXPECT_EQ(status.authentication, GetParam().whileConnected);
    EXPECT_EQ(status.gspro.has_value(), GetParam().kind == kSenderGSpro);

    BallData ball;
    ball.shotId = 3;
    sender->SendBallData(ball);
    sender->SendClubData(ClubData{});
    status = sender->Status();
    EXPECT_GE(status.messagesSent, 1u);
    EXPECT_EQ(status.messagesDropped, 0u);

    const int before = changes.load();
    server.Stop();
    ASSERT_TRUE(WaitConnected(*sender, false));
    EXPECT_TRUE(PollUntil([&] { return changes.load() > before; }, 10s));
    // The simulator is gone: its port refuses, and the refusal is kept.
    EXPECT_TRUE(PollUntil([&] { return sender->Status().lastConnectError != 0; }, 10s));
    const std::uint64_t sent = sender->Status().messagesSent;
    sender->SendBallData(ball);
    sender->SendClubData(ClubData{});
    status = sender->Status();
    EXPECT_EQ(status.messagesSent, sent);
    EXPECT_GE(status.messagesDropped, 1u);
    EXPECT_NE(status.authentication, Authentication::Done);
    sender->Stop();
}

INSTANTIATE_TEST_SUITE_P(EachSimulator, SenderStatusTest,
                         ::testing::Values(Kind{kSenderGSpro, Authentication::NotUsed},
                                           Kind{kSenderProTee, Authentication::NotUsed},
                                           Kind{kSenderE6, Authentication::Waiting},
                                           Kind{kSenderCreativeGolf, Authentication::Done}),
                         [](const auto& info) { return SenderKindName(info.param.kind); });

// E6 counts as authenticated once its challenge is answered, and again only
// after the next connection's challenge.
TEST(SenderAuthenticationTest, E6IsDoneOnceTheChallengeIsAnswered) {
    test::LogCapture log;
    test::LoopbackTcpServer server;
    SenderSettings settings;
    settings.port = server.Port();
    settings.e6DeveloperId = "id";
    settings.e6DeveloperKey = std::string(48, 'a');
    auto sender = CreateSender(kSenderE6, settings);
    std::atomic<int> changes{0};
    sender->SetChangeHandler([&] { ++changes; });
    ASSERT_TRUE(PollUntil([&] { return sender->Status().connected; }, 10s));
    ASSERT_TRUE(server.WaitForBytes(1));
    const int before = changes.load();
    ASSERT_TRUE(server.SendToClient(R"({"Type":"Handshake","Challenge":"c0ffee"})"));
    EXPECT_TRUE(PollUntil(
        [&] { return sender->Status().authentication == Authentication::Done; }, 10s));
    EXPECT_GT(changes.load(), before);

    server.CloseClient();
    ASSERT_TRUE(server.WaitForConnections(2));
    ASSERT_TRUE(PollUntil([&] { return sender->Status().connected; }, 10s));
    EXPECT_EQ(sender->Status().authentication, Authentication::Waiting);
    sender->Stop();
}

// A simulator that is not there: refused, with the system's number, and no
// notification per attempt once the error is known.
TEST(SenderConnectErrorTest, RefusedIsKeptAndToldOnce) {
    test::LogCapture log;
    test::ClosedPort closed;
    SenderSettings settings;
    settings.port = closed.Port();
    auto sender = CreateSender(kSenderProTee, settings);
    std::atomic<int> changes{0};
    sender->SetChangeHandler([&] { ++changes; });
    ASSERT_TRUE(PollUntil([&] { return sender->Status().lastConnectError != 0; }, 10s));
    EXPECT_FALSE(sender->Status().connected);
    // The first refusal may have come before the handler was set; three
    // more attempts must not tell again.
    EXPECT_TRUE(PollUntil([&] { return log.Err().size() >= 4; }, 20s));
    EXPECT_LE(changes.load(), 1);
    sender->Stop();
}

}  // namespace
}  // namespace sevrin
