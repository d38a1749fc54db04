// The bridge with nothing but its built-in values, as a golfer runs it: it
// gives its wired link an address in the device subnet, finds the launch
// monitor by broadcast and forwards its shots. Everything happens between two
// network namespaces that the test creates and always deletes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/BridgeRun.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/PollUntil.h"

namespace sevrin::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;
const std::string kPrefix = "sevrin-e2e-";

// Runs a command to its end; returns its exit status and, optionally, its output.
int RunCommand(const std::vector<std::string>& args, std::string* output = nullptr) {
    ChildProcess child({args, "", {}});
    const int status = child.WaitForExit(kWait);
    if (output) {
        std::ostringstream all;
        for (const auto& line : child.Out()) all << line << '\n';
        *output = all.str();
    }
    return status;
}

// Namespaces left by a test process that died are deleted before new ones are made.
void DeleteStaleNamespaces() {
    std::string list;
    RunCommand({"ip", "netns", "list"}, &list);
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind(kPrefix, 0) != 0) continue;
        const std::string pid =
            name.substr(kPrefix.size(), name.find('-', kPrefix.size()) - kPrefix.size());
        if (!std::filesystem::exists("/proc/" + pid)) RunCommand({"ip", "netns", "delete", name});
    }
}

// Two hosts joined by one Ethernet link: the PC (no address yet) and the
// launch monitor at 192.9.200.10/24.
class TwoHosts {
public:
    TwoHosts()
        : pc(kPrefix + std::to_string(getpid()) + "-pc"),
          device(kPrefix + std::to_string(getpid()) + "-dev") {
        DeleteStaleNamespaces();
        ok = RunCommand({"ip", "netns", "add", pc}) == 0 &&
             RunCommand({"ip", "netns", "add", device}) == 0 &&
             RunCommand({"ip", "-n", pc, "link", "add", "eth-pc", "type", "veth", "peer", "name",
                         "eth-dev", "netns", device}) == 0 &&
             RunCommand({"ip", "-n", pc, "link", "set", "lo", "up"}) == 0 &&
             RunCommand({"ip", "-n", device, "link", "set", "lo", "up"}) == 0 &&
             RunCommand({"ip", "-n", device, "addr", "add", "192.9.200.10/24", "dev", "eth-dev"}) ==
                 0 &&
             RunCommand({"ip", "-n", device, "link", "set", "eth-dev", "up"}) == 0 &&
             RunCommand({"ip", "-n", pc, "link", "set", "eth-pc", "up"}) == 0 && WaitUntilUp();
    }
    // The kernel reports a new link's operational state a little later; the
    // bridge looks only once, when it starts.
    bool WaitUntilUp() const {
        return PollUntil(
            [&] {
                std::string out;
                RunCommand({"ip", "-n", pc, "-o", "link", "show", "eth-pc"}, &out);
                return out.find("state UP") != std::string::npos;
            },
            10s, 100ms);
    }
    ~TwoHosts() {
        RunCommand({"ip", "netns", "delete", pc});
        RunCommand({"ip", "netns", "delete", device});
    }
    std::string PcAddresses() const {
        std::string out;
        RunCommand({"ip", "-n", pc, "-4", "-o", "addr", "show", "dev", "eth-pc"}, &out);
        return out;
    }

    const std::string pc;
    const std::string device;
    bool ok = false;
};

TEST(NamespaceEndToEnd, BuiltInBridgeAddsItsAddressFindsTheDeviceAndCleansUp) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: creates network namespaces";
    {
        TwoHosts hosts;
        ASSERT_TRUE(hosts.ok);
        BridgeRun run;  // only for its temporary working directory

        ChildProcess listener(
            {{"ip", "netns", "exec", hosts.pc, ProgramPath("sim-listener"), "--sim", "gspro"},
             run.Directory(),
             {}});
        ASSERT_FALSE(listener.WaitForOut("listening on 127.0.0.1:921", kWait).empty());
        ChildProcess emulator({{"ip", "netns", "exec", hosts.device, ProgramPath("dravix-emulator"),
                                "--bind", "0.0.0.0", "--advertise-ip", "192.9.200.10", "--ws-port",
                                "18080", "--shots", "2", "--shot-interval-ms", "300"},
                               run.Directory(),
                               {}});
        ASSERT_FALSE(emulator.WaitForOut("discovery on", kWait).empty());

        ChildProcess bridge({{"ip", "netns", "exec", hosts.pc, ProgramPath("sevrin-bridge")},
                             run.Directory(),
                             {"XDG_RUNTIME_DIR=" + run.Directory()}});
        EXPECT_FALSE(bridge.WaitForOut(" 成功添加临时IP地址: 192.9.200.2 ", kWait).empty());
        EXPECT_NE(hosts.PcAddresses().find("inet 192.9.200.2/24"), std::string::npos);
        EXPECT_FALSE(
            emulator.WaitForOut("discovery request from 192.9.200.2:19001", kWait).empty());
        EXPECT_FALSE(bridge.WaitForOut("params ip = 192.9.200.10 port = 18080", kWait).empty());
        EXPECT_FALSE(emulator.WaitForOut("all shots sent", kWait).empty());
        EXPECT_FALSE(listener.WaitForOut("\"ShotNumber\":2", kWait).empty());

        bridge.Signal(SIGTERM);
        EXPECT_EQ(bridge.WaitForExit(kWait), 0);
        EXPECT_EQ(bridge.CountOut("成功删除IP地址 (上下文: "), 1u);
        EXPECT_EQ(hosts.PcAddresses().find("192.9.200.2"), std::string::npos);
    }
    std::string left;
    RunCommand({"ip", "netns", "list"}, &left);
    EXPECT_EQ(left.find(kPrefix + std::to_string(getpid())), std::string::npos);
}

}  // namespace
}  // namespace sevrin::test
