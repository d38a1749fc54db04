/*
 * Checks that destroying a sender ends its background loops promptly, for four simulators through
 * one shared test. Each SenderCase builds a sender from the link options it is given and names the
 * log line and bytes that show it is connected. The test destroys one sender while connected and a
 * second while nothing listens, both on another thread, so that a destructor that hangs shows up
 * as a failed wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/LoopbackTcpServer.h"
#include "senders/ModeSendCreativeGolf.h"
#include "senders/ModeSendE6.h"
#include "senders/ModeSendGSpro.h"
#include "senders/ModeSendProTee.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::LoopbackTcpServer;

struct SenderCase {
    const char* name;
    // Each case copies the given link into its own options type, so the test can set the periods
    // the same way for the four senders.
    std::function<std::unique_ptr<IModeSend>(const SimulatorLinkOptions& link)> make;
    // The line that says the sender is connected (and has greeted, where it
    // greets), and the bytes the connection then holds.
    std::string connectedLine;
    std::string greeting;
};

// GoogleTest uses this to print the parameter; without it a report would show the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const SenderCase& c) {
    return os << c.name;
}

const std::vector<SenderCase>& Cases() {
    static const std::vector<SenderCase> cases = {
        {"GSpro",
         [](const SimulatorLinkOptions& link) {
             ModeSendGSproOptions options;
             options.link = link;
             return std::make_unique<ModeSendGSpro>(options);
         },
         "Connected to server", ""},
        {"ProTee",
         [](const SimulatorLinkOptions& link) {
             ModeSendProTeeOptions options;
             options.link = link;
             return std::make_unique<ModeSendProTee>(options);
         },
         "Connected to server", ""},
        {"E6",
         [](const SimulatorLinkOptions& link) {
             ModeSendE6Options options;
             options.link = link;
             options.developerId = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
             options.developerKey = std::string(48, 'a');
             return std::make_unique<ModeSendE6>(options);
         },
         R"(ModeSendE6 send {"Type":"Handshake"})", R"({"Type":"Handshake"})"},
        {"CreativeGolf",
         [](const SimulatorLinkOptions& link) {
             ModeSendCreativeGolfOptions options;
             options.link = link;
             options.appKey = "0123456789ABCDEF";
             options.connectorKey = std::string(ModeSendCreativeGolf::kConnectorKeySize, 'k');
             return std::make_unique<ModeSendCreativeGolf>(options);
         },
         "conneted to CGI server", ""},
    };
    return cases;
}

class SenderStopTest : public ::testing::TestWithParam<SenderCase> {};

// Periods far longer than the wait below: only a prompt wake passes.
TEST_P(SenderStopTest, DestructionWakesEveryLoopWhileConnectedAndWhileAway) {
    const SenderCase& c = GetParam();
    LogCapture log;
    LoopbackTcpServer server;
    SimulatorLinkOptions link = SimulatorLinkOptions::ToPort(server.Port());
    link.reconnectPeriod = 10min;
    link.idleSleep = 10min;

    std::unique_ptr<IModeSend> sender = c.make(link);
    ASSERT_TRUE(server.WaitForConnections(1));
    // The listener can accept before the sender has logged its line or sent its greeting, so both
    // sides are waited for before the destruction.
    ASSERT_TRUE(log.WaitForOut(c.connectedLine, 10s));
    if (!c.greeting.empty()) {
        ASSERT_TRUE(server.WaitForBytes(c.greeting.size()));
        // One connection holding exactly the greeting: nothing else was sent before the stop.
        ASSERT_EQ(server.Connections(), std::vector<std::string>{c.greeting});
    }
    auto destroyed = std::async(std::launch::async, [&] { sender.reset(); });
    ASSERT_EQ(destroyed.wait_for(30s), std::future_status::ready);
    // The connection is closed: the listener sees its end.
    EXPECT_TRUE(server.WaitForNoClient());

    // The same when nothing listens and the loops are asleep.
    server.Stop();
    sender = c.make(link);
    // Waiting for the failed attempt means that the destruction meets a loop due to sleep for ten
    // minutes, not one still connecting.
    ASSERT_TRUE(log.WaitForErr("Connect to server failed", 10s));
    destroyed = std::async(std::launch::async, [&] { sender.reset(); });
    ASSERT_EQ(destroyed.wait_for(30s), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(EverySender, SenderStopTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SenderCase>& info) {
                             // Becomes part of the test name, so the names in Cases() must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sevrin
