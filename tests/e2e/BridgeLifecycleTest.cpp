// How sevrin-bridge lives and ends beside a terminal, a pipe and other copies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/BridgeRun.h"
#include "fixtures/PollUntil.h"
#include "fixtures/TempFolder.h"

namespace sevrin::test {
namespace {

using namespace std::chrono_literals;

// Sanitizer builds start and stop slowly: waits are generous, never asserted.
constexpr auto kWait = 30s;

std::vector<std::string> LoopbackBridge(uint16_t simPort,
                                        const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {ProgramPath("sevrin-bridge"), "--discovery-target",
                                     "127.0.0.1", "--sim-port", std::to_string(simPort)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

bool IsBall(const std::string& message) {
    return message.find("\"ContainsBallData\":true") != std::string::npos;
}

std::size_t Balls(const BridgeRun& run) {
    const std::vector<std::string> messages = run.ListenerMessages();
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), IsBall));
}

// A listener and a bridge linked to it: the listener's port, 0 when either
// did not come up.
uint16_t StartLinkedBridge(BridgeRun& run) {
    const uint16_t simPort = run.StartListener("gspro");
    if (simPort == 0) return 0;
    run.StartBridge("gspro");
    return run.Bridge().WaitForOut("Connected to server 127.0.0.1:", kWait).empty() ? 0 : simPort;
}

// Ctrl-C, kill and a closed terminal all stop the bridge in order.
TEST(BridgeLifecycle, EveryStopSignalEndsTheBridgeWithStatusZero) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        BridgeRun run;
        ASSERT_NE(run.StartListener("gspro"), 0);
        run.StartBridge("gspro");
        ASSERT_FALSE(run.Bridge().WaitForOut("Connected to server 127.0.0.1:", kWait).empty());
        run.Bridge().Signal(signal);
        EXPECT_EQ(run.Bridge().WaitForExit(kWait), 0);
    }
}

// `sevrin-bridge | head -n 1`: once the reader is gone every stdout line
// fails, and the bridge goes on forwarding shots all the same.
TEST(BridgeLifecycle, AStdoutPipeWhoseReaderWentAwayNeverEndsTheBridge) {
    BridgeRun run;
    const uint16_t simPort = run.StartListener("gspro");
    ASSERT_NE(simPort, 0);
    run.StartEmulator(
        {"--ws-port", "0", "--shots", "60", "--shot-interval-ms", "250", "--first-shot-id", "1"});
    ChildProcess::Options options =
        run.BridgeOptions(LoopbackBridge(simPort, {"--simulator", "gspro"}));
    options.outLinesBeforeHangUp = 1;
    ChildProcess bridge(options);
    ASSERT_TRUE(PollUntil([&] { return bridge.Out().size() == 1; }, kWait));
    ASSERT_TRUE(PollUntil([&] { return Balls(run) >= 1; }, kWait, 20ms));

    // Each shot is logged on the way, so these came after failed writes.
    const std::size_t before = Balls(run);
    EXPECT_TRUE(PollUntil([&] { return Balls(run) >= before + 3; }, kWait, 20ms));
    EXPECT_EQ(bridge.WaitForExit(0ms), -1) << "the bridge ended";
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.WaitForExit(kWait), 0);
}

// A second bridge of the same user would lose the discovery ports to the
// first: it says so in one line and ends, leaving the first at work. Asking
// for help or the version still works beside a running bridge.
TEST(BridgeLifecycle, SecondBridgeOfTheUserSaysSoAndEndsWithStatusThree) {
    BridgeRun run;
    const uint16_t simPort = StartLinkedBridge(run);
    ASSERT_NE(simPort, 0);

    ChildProcess second(run.BridgeOptions(LoopbackBridge(simPort)));
    EXPECT_EQ(second.WaitForExit(kWait), 3);
    EXPECT_EQ(second.Err(),
              std::vector<std::string>{"another Sevrin bridge is running for this user"});
    EXPECT_TRUE(second.Out().empty());

    ChildProcess version(run.BridgeOptions({ProgramPath("sevrin-bridge"), "--version"}));
    EXPECT_EQ(version.WaitForExit(kWait), 0);
    EXPECT_TRUE(version.Err().empty());

    EXPECT_EQ(run.Bridge().WaitForExit(0ms), -1) << "the first bridge ended";
    EXPECT_EQ(run.StopBridge(), 0);
}

// The discovery ports are the machine's, not the user's: a bridge that the
// per-user lock cannot see (another user's, the service's) still holds them,
// and a second one says so in one line and ends, leaving the first at work.
TEST(BridgeLifecycle, SecondBridgeOfAnotherUserSaysSoAndEndsWithStatusThree) {
    BridgeRun run;
    const uint16_t simPort = StartLinkedBridge(run);
    ASSERT_NE(simPort, 0);
    const std::string line =
        "discovery port " + std::to_string(run.LocalPort()) +
        " is in use: another Sevrin bridge runs on this machine (another user's, or the service)";

    {
        // Another user's lock lives in another runtime folder.
        TempFolder otherRuntime;
        ASSERT_FALSE(otherRuntime.Path().empty());
        ChildProcess::Options options = run.BridgeOptions(LoopbackBridge(simPort));
        options.extraEnvironment = {"XDG_RUNTIME_DIR=" + otherRuntime.Path(),
                                    run.DiscoveryPortsVariable()};
        ChildProcess second(options);
        EXPECT_EQ(second.WaitForExit(kWait), 3);
        EXPECT_EQ(second.Err(), std::vector<std::string>{line});
        EXPECT_TRUE(second.Out().empty());
    }
    if (geteuid() != 0) {
        std::cout << "another real user: needs root to switch users\n";
    } else {
        // nobody, its lock file in /tmp under its own user id.
        std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", "--bounding-set=-net_admin",
                                         "--inh-caps=-net_admin", "--"};
        const std::vector<std::string> bridge = LoopbackBridge(simPort);
        args.insert(args.end(), bridge.begin(), bridge.end());
        ChildProcess second(ChildProcess::Options{
            args, "/", {"XDG_RUNTIME_DIR=", "HOME=/", run.DiscoveryPortsVariable()}});
        const int status = second.WaitForExit(kWait);
        if (status == 126 || status == 127) {
            // The build tree is private to its owner on some machines.
            std::cout << "another real user: nobody may not run the build's program\n";
        } else {
            EXPECT_EQ(status, 3);
            EXPECT_EQ(second.Err(), std::vector<std::string>{line});
        }
    }

    EXPECT_EQ(run.Bridge().WaitForExit(0ms), -1) << "the first bridge ended";
    EXPECT_EQ(run.StopBridge(), 0);
}

}  // namespace
}  // namespace sevrin::test
