// The bridge with nothing but its built-in values, as a golfer runs it: it
// gives its wired link an address in the device subnet, finds the launch
// monitor by broadcast and forwards its shots. Everything happens between two
// network namespaces that the test creates and always deletes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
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
// SEVRIN_NETNS_TAG keeps the namespaces of parallel runs on one machine apart.
const std::string kPrefix = [] {
    const char* tag = std::getenv("SEVRIN_NETNS_TAG");
    return std::string("sevrin-e2e-") + (tag && *tag ? std::string(tag) + "-" : "");
}();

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
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!std::filesystem::exists("/proc/" + pid)) RunCommand({"ip", "netns", "delete", name});
    }
}

// Network namespaces of this test process, deleted with everything in them.
class OwnNamespaces {
public:
    OwnNamespaces() { DeleteStaleNamespaces(); }
    ~OwnNamespaces() {
        for (const std::string& name : m_names) RunCommand({"ip", "netns", "delete", name});
    }
    OwnNamespaces(const OwnNamespaces&) = delete;
    OwnNamespaces& operator=(const OwnNamespaces&) = delete;

    // The namespace's name, empty when it could not be made.
    std::string Add(const std::string& role) {
        const std::string name = kPrefix + std::to_string(getpid()) + "-" + role;
        if (RunCommand({"ip", "netns", "add", name}) != 0) return "";
        m_names.push_back(name);
        return RunCommand({"ip", "-n", name, "link", "set", "lo", "up"}) == 0 ? name : "";
    }

private:
    std::vector<std::string> m_names;
};

// "ip -n NS ARGS..." in one call; true when it succeeded.
bool Ip(const std::string& ns, std::vector<std::string> args) {
    args.insert(args.begin(), {"ip", "-n", ns});
    return RunCommand(args) == 0;
}

// The kernel reports a new link's operational state a little later; the
// bridge looks only once, when it starts.
bool WaitUntilUp(const std::string& ns, const std::string& link) {
    return PollUntil(
        [&] {
            std::string out;
            RunCommand({"ip", "-n", ns, "-o", "link", "show", link}, &out);
            return out.find("state UP") != std::string::npos;
        },
        10s, 100ms);
}

// Two namespaces of this test: the PC and the launch monitor.
class PcAndDevice {
protected:
    PcAndDevice() : pc(m_spaces.Add("pc")), device(m_spaces.Add("dev")) {}

private:
    OwnNamespaces m_spaces;  // first, so that it goes last

public:
    // The PC's IPv4 addresses as "ip -o" lists them: of one link, or of all.
    std::string PcAddresses(const std::string& link = {}) const {
        std::vector<std::string> args = {"ip", "-n", pc, "-4", "-o", "addr", "show"};
        if (!link.empty()) args.insert(args.end(), {"dev", link});
        std::string out;
        RunCommand(args, &out);
        return out;
    }

    const std::string pc;
    const std::string device;
    bool ok = false;
};

// Two hosts joined by one Ethernet link: the PC (no address yet) and the
// launch monitor at 192.9.200.10/24.
class TwoHosts : public PcAndDevice {
public:
    TwoHosts() {
        ok = !pc.empty() && !device.empty() &&
             Ip(pc, {"link", "add", "eth-pc", "type", "veth", "peer", "name", "eth-dev", "netns",
                     device}) &&
             Ip(device, {"addr", "add", "192.9.200.10/24", "dev", "eth-dev"}) &&
             Ip(device, {"link", "set", "eth-dev", "up"}) &&
             Ip(pc, {"link", "set", "eth-pc", "up"}) && WaitUntilUp(pc, "eth-pc");
    }
};

// The PC on two links: one to the launch monitor's network, 10.42.0.0/24 (the
// monitor at 10.42.0.10), and one to a router, 172.31.0.1, its default route.
// The router takes every destination for its own, so that whatever the PC
// routes to it reaches a socket there.
class BehindAGateway {
public:
    BehindAGateway()
        : pc(m_spaces.Add("pc")), gateway(m_spaces.Add("gw")), device(m_spaces.Add("dev")) {
        ok = !pc.empty() && !gateway.empty() && !device.empty() &&
             Ip(pc, {"link", "add", "eth-dev", "type", "veth", "peer", "name", "eth-pc", "netns",
                     device}) &&
             Ip(pc, {"link", "add", "eth-gw", "type", "veth", "peer", "name", "eth-pc", "netns",
                     gateway}) &&
             Ip(pc, {"addr", "add", "10.42.0.2/24", "dev", "eth-dev"}) &&
             Ip(pc, {"addr", "add", "172.31.0.2/24", "dev", "eth-gw"}) &&
             Ip(device, {"addr", "add", "10.42.0.10/24", "dev", "eth-pc"}) &&
             Ip(gateway, {"addr", "add", "172.31.0.1/24", "dev", "eth-pc"}) &&
             Ip(gateway, {"route", "add", "local", "0.0.0.0/0", "dev", "lo"}) &&
             Ip(device, {"link", "set", "eth-pc", "up"}) &&
             Ip(gateway, {"link", "set", "eth-pc", "up"}) &&
             Ip(pc, {"link", "set", "eth-dev", "up"}) && Ip(pc, {"link", "set", "eth-gw", "up"}) &&
             WaitUntilUp(pc, "eth-dev") && WaitUntilUp(pc, "eth-gw") &&
             Ip(pc, {"route", "add", "default", "via", "172.31.0.1"});
    }

    // One datagram from the PC to the address, sent without any care for
    // where it goes, as an ordinary program would.
    bool SendFromPc(const std::string& address) const {
        return RunCommand({"ip", "netns", "exec", pc, "bash", "-c",
                           "printf probe >/dev/udp/" + address + "/18000"}) == 0;
    }

private:
    OwnNamespaces m_spaces;  // first, so that it goes last

public:
    const std::string pc;
    const std::string gateway;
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

TEST(NamespaceEndToEnd, AnAddressLeftByAKilledBridgeIsRemovedByTheNextAndTheUsersStays) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: creates network namespaces";
    TwoHosts hosts;
    ASSERT_TRUE(hosts.ok);
    BridgeRun run;  // only for its temporary working directory
    const std::vector<std::string> bridgeArgs = {"ip", "netns", "exec", hosts.pc,
                                                 ProgramPath("sevrin-bridge")};
    {
        ChildProcess killed({bridgeArgs, run.Directory(), {"XDG_RUNTIME_DIR=" + run.Directory()}});
        ASSERT_FALSE(killed.WaitForOut(" 成功添加临时IP地址: 192.9.200.2 ", kWait).empty());
        killed.Signal(SIGKILL);
        EXPECT_EQ(killed.WaitForExit(kWait), 128 + SIGKILL);
    }
    ASSERT_NE(hosts.PcAddresses().find("inet 192.9.200.2/24"), std::string::npos)
        << hosts.PcAddresses();
    // The user's own address on the subnet, given while the bridge was gone.
    ASSERT_EQ(RunCommand({"ip", "-n", hosts.pc, "addr", "add", "192.9.200.3/24", "dev", "eth-pc"}),
              0);

    ChildProcess next({bridgeArgs, run.Directory(), {"XDG_RUNTIME_DIR=" + run.Directory()}});
    EXPECT_FALSE(next.WaitForOut("removed the temporary address 192.9.200.2/24 left on eth-pc "
                                 "by an earlier run",
                                 kWait)
                     .empty());
    EXPECT_FALSE(next.WaitForOut("匹配: 192.9.200.3 在预设网段内 ", kWait).empty());
    next.Signal(SIGTERM);
    EXPECT_EQ(next.WaitForExit(kWait), 0);
    EXPECT_EQ(next.CountOut("成功添加临时IP地址"), 0u);
    EXPECT_EQ(hosts.PcAddresses().find("192.9.200.2/"), std::string::npos) << hosts.PcAddresses();
    EXPECT_NE(hosts.PcAddresses().find("inet 192.9.200.3/24"), std::string::npos)
        << hosts.PcAddresses();
}

TEST(NamespaceEndToEnd, DiscoveryNeverLeavesThroughTheGatewayAndTheDeviceIsStillFound) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: creates network namespaces";
    BehindAGateway hosts;
    ASSERT_TRUE(hosts.ok);
    BridgeRun run;

    // Whatever reaches the router's port 18000 is printed by an emulator there.
    ChildProcess router(
        {{"ip", "netns", "exec", hosts.gateway, ProgramPath("dravix-emulator"), "--bind", "0.0.0.0",
          "--advertise-ip", "172.31.0.1", "--ws-port", "18081"},
         run.Directory(),
         {}});
    ASSERT_FALSE(router.WaitForOut("discovery on", kWait).empty());
    // The layout does route a datagram for the device subnet to the router.
    const std::string probe = "discovery: ignored a datagram from 172.31.0.2:";
    ASSERT_TRUE(hosts.SendFromPc("192.9.200.255"));
    ASSERT_FALSE(router.WaitForOut(probe, kWait).empty());

    ChildProcess device(
        {{"ip", "netns", "exec", hosts.device, ProgramPath("dravix-emulator"), "--bind", "0.0.0.0",
          "--advertise-ip", "10.42.0.10", "--ws-port", "18080"},
         run.Directory(),
         {}});
    ASSERT_FALSE(device.WaitForOut("discovery on", kWait).empty());
    // No right to add an address: the configured subnet stays off-link.
    std::vector<std::string> bridgeArgs = {"ip", "netns", "exec", hosts.pc};
    for (const std::string& arg : BridgeRun::WithoutCapNetAdmin({ProgramPath("sevrin-bridge")}))
        bridgeArgs.push_back(arg);
    ChildProcess bridge({bridgeArgs, run.Directory(), {"XDG_RUNTIME_DIR=" + run.Directory()}});

    EXPECT_FALSE(device.WaitForOut("discovery request from 10.42.0.2:19000", kWait).empty());
    EXPECT_FALSE(bridge.WaitForOut("params ip = 10.42.0.10 port = 18080", kWait).empty());
    EXPECT_FALSE(bridge.WaitForErr("sendto failed: " + std::to_string(ENETUNREACH), kWait).empty());

    // A second probe comes in behind anything the bridge sent the same way.
    ASSERT_TRUE(hosts.SendFromPc("192.9.200.255"));
    ASSERT_TRUE(PollUntil(
        [&] {
            std::size_t probes = 0;
            for (const std::string& line : router.Out()) probes += line.find(probe) == 0;
            return probes == 2;
        },
        kWait, 100ms));
    for (const std::string& line : router.Out())
        EXPECT_EQ(line.find("discovery request from"), std::string::npos) << line;

    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.WaitForExit(kWait), 0);
    std::size_t failures = 0;
    for (const std::string& line : bridge.Err()) failures += line.find("sendto failed: ") == 0;
    EXPECT_EQ(failures, 1u);
}

// The PC with the usual clutter listed before the link to the launch monitor:
// a bridge with a port that has a link, a dummy (a VXLAN where the kernel has
// no dummies) and a tap, all up. The link itself (eth-pc, a veth whose peer
// is the device's) is made last, its far end down until DeviceLinkUp.
class ClutteredPc : public PcAndDevice {
public:
    ClutteredPc() {
        ok = !pc.empty() && !device.empty() &&
             Ip(pc, {"link", "add", "sevbr0", "type", "bridge"}) &&
             Ip(pc, {"link", "add", "sevport0", "type", "veth", "peer", "name", "sevport1",
                     "netns", device}) &&
             Ip(device, {"link", "set", "sevport1", "up"}) &&
             Ip(pc, {"link", "set", "sevport0", "master", "sevbr0"}) &&
             (Ip(pc, {"link", "add", "dummy0", "type", "dummy"}) ||
              Ip(pc, {"link", "add", "dummy0", "type", "vxlan", "id", "5", "dstport", "4789"})) &&
             Ip(pc, {"tuntap", "add", "tap0", "mode", "tap"}) &&
             Ip(pc, {"link", "set", "sevport0", "up"}) && Ip(pc, {"link", "set", "sevbr0", "up"}) &&
             Ip(pc, {"link", "set", "dummy0", "up"}) && Ip(pc, {"link", "set", "tap0", "up"}) &&
             WaitUntilUp(pc, "sevbr0") &&
             Ip(pc, {"link", "add", "eth-pc", "type", "veth", "peer", "name", "eth-dev", "netns",
                     device}) &&
             Ip(device, {"addr", "add", "192.9.200.10/24", "dev", "eth-dev"}) &&
             Ip(pc, {"link", "set", "eth-pc", "up"});
    }
    bool DeviceLinkUp() const { return Ip(device, {"link", "set", "eth-dev", "up"}); }
    bool OursOn(const std::string& link) const {
        return PcAddresses(link).find("inet 192.9.200.2/24") != std::string::npos;
    }
};

std::size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(text) != std::string::npos;
    }));
}

TEST(NamespaceEndToEnd, WithoutTheRightTheBridgeSaysOnceWhichAddressItNeeds) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: creates network namespaces";
    ClutteredPc hosts;
    ASSERT_TRUE(hosts.ok);
    ASSERT_TRUE(hosts.DeviceLinkUp());
    ASSERT_TRUE(WaitUntilUp(hosts.pc, "eth-pc"));
    BridgeRun run;
    std::vector<std::string> args = {"ip", "netns", "exec", hosts.pc};
    for (const std::string& arg : BridgeRun::WithoutCapNetAdmin({ProgramPath("sevrin-bridge")}))
        args.push_back(arg);
    ChildProcess bridge({args, run.Directory(), {"XDG_RUNTIME_DIR=" + run.Directory()}});
    const std::string needs =
        "Device network: No address in 192.9.200.0/24: needs the right to change addresses "
        "(CAP_NET_ADMIN) to add 192.9.200.2; run the sevrin-bridge service, or grant it with "
        "sudo setcap cap_net_admin+ep on the program (see the golfer's guide)";
    EXPECT_EQ(bridge.WaitForErr(needs, 3s), needs);
    // A change of the network is looked at, and still said only once.
    ASSERT_TRUE(Ip(hosts.pc, {"addr", "add", "10.1.1.1/24", "dev", "dummy0"}));
    EXPECT_FALSE(bridge.WaitForErr("sendto failed", kWait).empty());
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.WaitForExit(kWait), 0);
    EXPECT_EQ(CountLines(bridge.Err(), "Device network: "), 1u);
    EXPECT_EQ(CountLines(bridge.Out(), "可用的网络适配器"), 0u) << "no adapter table";
    EXPECT_EQ(hosts.PcAddresses().find("192.9.200.2/"), std::string::npos) << hosts.PcAddresses();
}

TEST(NamespaceEndToEnd, TheAddressGoesOnTheDevicesLinkWhenItComesUpAndAgainAfterALoss) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: creates network namespaces";
    ClutteredPc hosts;
    ASSERT_TRUE(hosts.ok);
    BridgeRun run;
    ChildProcess emulator({{"ip", "netns", "exec", hosts.device, ProgramPath("dravix-emulator"),
                            "--bind", "0.0.0.0", "--advertise-ip", "192.9.200.10", "--ws-port",
                            "18080"},
                           run.Directory(),
                           {}});
    ASSERT_FALSE(emulator.WaitForOut("discovery on", kWait).empty());
    ChildProcess bridge({{"ip", "netns", "exec", hosts.pc, ProgramPath("sevrin-bridge")},
                         run.Directory(),
                         {"XDG_RUNTIME_DIR=" + run.Directory()}});
    EXPECT_FALSE(
        bridge.WaitForErr("Device network: No address in 192.9.200.0/24: waiting for a link on "
                          "eth-pc",
                          kWait)
            .empty());
    EXPECT_EQ(hosts.PcAddresses().find("192.9.200.2/"), std::string::npos) << hosts.PcAddresses();

    // The launch monitor is switched on after the PC.
    ASSERT_TRUE(hosts.DeviceLinkUp());
    EXPECT_FALSE(
        bridge.WaitForOut("Device network: 192.9.200.2 on eth-pc (temporary, added by Sevrin)", 7s)
            .empty());
    EXPECT_TRUE(hosts.OursOn("eth-pc")) << hosts.PcAddresses();
    for (const char* other : {"sevbr0", "sevport0", "dummy0", "tap0"})
        EXPECT_FALSE(hosts.OursOn(other)) << other;
    EXPECT_FALSE(bridge.WaitForOut("params ip = 192.9.200.10 port = 18080", kWait).empty());

    // Taken away behind the bridge's back: back within 8 s.
    ASSERT_TRUE(Ip(hosts.pc, {"addr", "del", "192.9.200.2/24", "dev", "eth-pc"}));
    EXPECT_FALSE(bridge.WaitForErr("was removed by someone else; adding it again", 8s).empty());
    EXPECT_TRUE(PollUntil([&] { return hosts.OursOn("eth-pc"); }, 8s, 50ms)) << hosts.PcAddresses();
    EXPECT_EQ(bridge.CountOut(" 成功添加临时IP地址: 192.9.200.2 "), 2u);

    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.WaitForExit(kWait), 0);
    EXPECT_EQ(bridge.CountOut("成功删除IP地址 (上下文: "), 1u);
    EXPECT_EQ(hosts.PcAddresses().find("192.9.200.2/"), std::string::npos) << hosts.PcAddresses();
}

}  // namespace
}  // namespace sevrin::test
