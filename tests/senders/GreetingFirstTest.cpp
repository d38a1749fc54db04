/*
 * Checks, by repetition under changing timing, that senders which must introduce themselves do so
 * before anything else on each connection. A table gives for each sender a way to make it and the
 * greeting it owes. The test floods the sender with readiness and shots while the listener keeps
 * hanging up, then shuts both down and looks at how each recorded connection began.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/LoopbackTcpServer.h"
#include "senders/ModeSendCreativeGolf.h"
#include "senders/ModeSendE6.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::LoopbackTcpServer;

constexpr std::size_t kConnections = 40;

BallData Ball() {
    BallData b;
    b.shotId = 7;
    b.speed = 150.0f;
    b.backSpin = 3000.0f;
    return b;
}

std::string CreativeGolfKey() {
    std::string key(ModeSendCreativeGolf::kConnectorKeySize, '\0');
    // Gives 11, 48, 85 and so on, wrapping at 256: i = 7 makes 270, stored as 14. As 37 is odd, no
    // value comes back within 256 bytes.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i * 37 + 11);
    return key;
}

struct Case {
    const char* name;
    std::function<std::unique_ptr<ModeSendBase>(uint16_t port)> make;
    // The bytes every connection has to start with.
    std::function<std::string(ModeSendBase& sender)> greeting;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"E6 handshake",
         [](uint16_t port) {
             ModeSendE6Options options;
             options.link.port = port;
             // Short periods let the sender get through all its reconnects well before the test's
             // deadline.
             options.link.reconnectPeriod = 5ms;
             options.link.idleSleep = 1ms;
             options.shotDelay = 0ms;
             options.developerId = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
             options.developerKey = std::string(48, 'a');
             return std::make_unique<ModeSendE6>(options);
         },
         [](ModeSendBase&) { return std::string(R"({"Type":"Handshake"})"); }},
        {"Creative Golf AUTH",
         [](uint16_t port) {
             ModeSendCreativeGolfOptions options;
             options.link.port = port;
             options.link.reconnectPeriod = 5ms;
             options.link.idleSleep = 1ms;
             options.appKey = "0123456789ABCDEF";
             options.connectorKey = CreativeGolfKey();
             return std::make_unique<ModeSendCreativeGolf>(options);
         },
         [](ModeSendBase& sender) {
             auto& cg = static_cast<ModeSendCreativeGolf&>(sender);
             // Built by the live sender because it depends on the keys given above. It is computed
             // once and compared with every connection, so it has to come out the same each time.
             return cg.Scramble(cg.BuildAuthMessage()) + "\r\n";
         }},
    };
    return cases;
}

// A simulator that hangs up after the first bytes it reads, again and again,
// while the device keeps reporting readiness and shots: whatever the timing,
// the first bytes of each connection are the greeting, never a shot.
TEST(GreetingFirstTest, EveryConnectionStartsWithTheGreeting) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        LoopbackTcpServer server(0, LoopbackTcpServer::Reading::FirstChunkOnly);
        std::unique_ptr<ModeSendBase> sender = c.make(server.Port());
        const std::string greeting = c.greeting(*sender);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (server.Connections().size() < kConnections &&
               std::chrono::steady_clock::now() < deadline) {
            // Nothing waits for a connection here on purpose: the calls have to fall before,
            // during and after connecting.
            sender->SendReady(true);
            sender->SendBallData(Ball());
            sender->SendClubData(ClubData{});
        }
        // The sender goes first so that no new connection can start, then the listener stops, and
        // the list read below is final.
        sender.reset();
        server.Stop();
        const std::vector<std::string> connections = server.Connections();
        // Without this, a sender that hardly ever connected would pass with nothing checked.
        ASSERT_GE(connections.size(), kConnections);
        for (std::size_t i = 0; i < connections.size(); ++i) {
            // A connection the sender closed before writing anything is
            // empty; any other starts with the greeting.
            if (connections[i].empty()) continue;
            // A prefix test: a connection cut off inside the greeting fails too, since the shorter
            // text compares unequal.
            EXPECT_EQ(connections[i].compare(0, greeting.size(), greeting), 0)
                << "connection " << i << " starts with "
                << connections[i].substr(0, greeting.size() + 20);
        }
    }
}

}  // namespace
}  // namespace sevrin
