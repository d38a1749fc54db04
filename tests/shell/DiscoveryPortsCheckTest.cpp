/*
 * Holds real UDP sockets open and checks that the port check reports the first busy port of a
 * list, or 0 when none is busy. It also checks which ports the bridge plans to bind and the line
 * shown for a held one. HeldPort plays the other bridge, and the system picks its ports so that
 * the tests need no fixed number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MainProcess.h"
#include "platform/SocketApi.h"
#include "shell/DiscoveryPortsCheck.h"

namespace sevrin {
namespace {

// A UDP socket of "another bridge" on a port the system picked.
class HeldPort {
public:
    // Port 0 asks the system for a free port. If opening or binding fails, m_port stays 0, which
    // the test rules out before going on.
    HeldPort() : m_socket(platform::OpenUdpSocket()) {
        if (m_socket != platform::kInvalidSocket && platform::BindAnyAddress(m_socket, 0)) {
            m_port = platform::LocalPort(m_socket);
        }
    }
    ~HeldPort() { Release(); }
    // A copy would close the same socket a second time.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    uint16_t Port() const { return m_port; }
    // May be called twice, as the destructor calls it again. m_port is kept, so a test can still
    // ask about the port after letting it go.
    void Release() {
        if (m_socket != platform::kInvalidSocket) platform::CloseSocket(m_socket);
        m_socket = platform::kInvalidSocket;
    }

private:
    platform::SocketHandle m_socket;
    uint16_t m_port = 0;
};

TEST(DiscoveryPortsCheckTest, FindsTheFirstPortAnotherSocketHoldsUntilItIsLetGo) {
    HeldPort first;
    HeldPort second;
    ASSERT_NE(first.Port(), 0);
    ASSERT_NE(second.Port(), 0);

    // Both orders are tried, so the answer must follow the list and not the size of the numbers.
    EXPECT_EQ(DiscoveryPortsCheck::FirstPortInUse({first.Port(), second.Port()}), first.Port());
    EXPECT_EQ(DiscoveryPortsCheck::FirstPortInUse({second.Port(), first.Port()}), second.Port());
    first.Release();
    // The check itself let go of what it bound: asking again finds the same.
    EXPECT_EQ(DiscoveryPortsCheck::FirstPortInUse({first.Port(), second.Port()}), second.Port());
    EXPECT_EQ(DiscoveryPortsCheck::FirstPortInUse({first.Port(), second.Port()}), second.Port());
    second.Release();
    EXPECT_EQ(DiscoveryPortsCheck::FirstPortInUse({first.Port(), second.Port()}), 0);
    EXPECT_EQ(DiscoveryPortsCheck::FirstPortInUse(std::vector<uint16_t>{}), 0);
}

TEST(DiscoveryPortsCheckTest, ChecksThePortsTheBridgeWillBind) {
    struct Case {
        const char* what;
        std::vector<std::string> targets;
        int32_t firstLocalPort;
        std::vector<uint16_t> expected;
    };
    // Each target takes one port, counting up from the first: three targets from 19000 give 19000
    // to 19002. An empty list counts as two.
    const std::vector<Case> cases = {
        {"the built-in pair", {}, 19000, {19000, 19001}},
        {"three targets", {"127.0.0.1", "127.0.0.2", "127.0.0.3"}, 19000, {19000, 19001, 19002}},
        {"another first port", {"127.0.0.1"}, 25000, {25000}},
        {"free ports: nothing fixed to check", {"127.0.0.1"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainProcessOptions options;
        options.discoveryTargets = c.targets;
        options.firstLocalPort = c.firstLocalPort;
        EXPECT_EQ(MainProcess::PlannedDiscoveryPorts(options), c.expected);
    }
}

TEST(DiscoveryPortsCheckTest, HeldLineNamesThePort) {
    EXPECT_EQ(DiscoveryPortsCheck::HeldLine(19000),
              "discovery port 19000 is in use: another Sevrin bridge runs on this machine "
              "(another user's, or the service)");
}

}  // namespace
}  // namespace sevrin
