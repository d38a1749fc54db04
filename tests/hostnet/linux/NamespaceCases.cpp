// Cases that change network settings. They run only inside a namespace that
// hostnet_netns_tests creates for each of them (see main below).
#include <gtest/gtest.h>
#include <sys/capability.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "hostnet/HostAddressManager.h"
#include "hostnet/HostAddressSetup.h"
#include "hostnet/linux/LinuxAdapterLayer.h"
#include "hostnet/linux/Shell.h"
#include "hostnet/linux/TestNamespace.h"
#include "platform/Privileges.h"

namespace sevrin {
namespace {

using test::RunCommand;

// Applies to each wait for a link, not to a whole list of them.
constexpr std::chrono::seconds kStateTimeout{10};
const std::string kMask = "255.255.255.0";

// Runs a setup command and shows its output if it fails. The ASSERT leaves only this helper: the
// test is marked as failed, but its body goes on with the next line.
void Sh(const std::string& command) {
    const test::CommandResult result = RunCommand(command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

// A link becomes operational some time after "ip link set up" returns. Tests that depend on which
// adapters are up have to wait here, or they would race with the kernel.
void WaitUp(const std::vector<std::string>& links) {
    for (const std::string& link : links) {
        ASSERT_TRUE(test::WaitForOperState(link, "up", kStateTimeout))
            << link << " did not come up";
    }
}

// One link as "ip -o link" and "ip -o -4 addr" describe it.
struct KernelLink {
    uint32_t index = 0;
    std::string name;
    std::vector<std::string> addresses;  // "a.b.c.d/prefix" in the reported order
    bool dynamic = false;                // some address has a finite lifetime
};

// Builds the reference that the layer's answers are compared with. The links are read first, so
// one without an IPv4 address still appears, with an empty list; the addresses are then attached
// by index in the order printed.
std::vector<KernelLink> KernelLinks() {
    std::vector<KernelLink> links;
    std::istringstream linkLines(RunCommand("ip -o link show").output);
    std::string line;
    while (std::getline(linkLines, line)) {
        KernelLink link;
        std::istringstream words(line);
        std::string index, name;
        // A line starts like "5: va@vb: ...". stoul reads the 5 and stops at the colon, and the
        // name is cut at the first "@" or ":", so "va@vb:" becomes "va" and "lo:" becomes "lo".
        words >> index >> name;
        link.index = static_cast<uint32_t>(std::stoul(index));
        link.name = name.substr(0, name.find_first_of("@:"));
        links.push_back(link);
    }
    std::istringstream addressLines(RunCommand("ip -o -4 addr show").output);
    while (std::getline(addressLines, line)) {
        std::istringstream words(line);
        std::string index, name, family, address;
        words >> index >> name >> family >> address;
        for (KernelLink& link : links) {
            if (link.index != std::stoul(index)) continue;
            link.addresses.push_back(address);
            // One address with a finite lifetime is enough to mark the whole link.
            if (line.find("valid_lft forever") == std::string::npos) link.dynamic = true;
        }
    }
    return links;
}

// Returns a pointer into the caller's vector, valid only while that vector lives unchanged, or
// null if no adapter has the name.
const AdapterInfo* Find(const std::vector<AdapterInfo>& adapters, const std::wstring& name) {
    for (const AdapterInfo& adapter : adapters) {
        if (adapter.friendlyName == name) return &adapter;
    }
    return nullptr;
}

// Asks the kernel anew on each call. 0 means there is no such link, as real indexes start at 1.
uint32_t IndexOf(const std::string& link) {
    for (const KernelLink& k : KernelLinks()) {
        if (k.name == link) return k.index;
    }
    return 0;
}

// Of the links, the one the kernel lists first (a veth's peer may come before it).
std::string FirstListed(const std::vector<std::string>& names) {
    for (const KernelLink& k : KernelLinks()) {
        if (std::find(names.begin(), names.end(), k.name) != names.end()) return k.name;
    }
    return "";
}

// Returns the raw line of text, so callers can also look for the broadcast address or the label.
std::string Ipv4Of(const std::string& link) {
    return RunCommand("ip -o -4 addr show dev " + link).output;
}

// A sysfs stand-in that marks links as wireless.
class FakeSysfs {
public:
    // Each mark is a link and an entry below it: {"wl0", "wireless"} creates the folder
    // wl0/wireless. Without a temporary folder it must stop early, since an empty root would turn
    // these into paths relative to the working directory.
    explicit FakeSysfs(const std::vector<std::pair<std::string, std::string>>& marks) {
        if (m_folder.Path().empty()) {
            ADD_FAILURE() << "no temporary folder for the sysfs stand-in";
            return;
        }
        const std::filesystem::path root = m_folder.Path();
        for (const auto& mark : marks)
            std::filesystem::create_directories(root / mark.first / mark.second);
    }
    std::string Path() const { return m_folder.Path(); }

private:
    test::TempFolder m_folder{"sevrin-sysfs-"};
};

// Builds four pairs that are all veth links, so a difference in how they are reported can only
// come from their names, their state or the sysfs marks.
void AddLinks() {
    Sh("ip link set lo up");
    Sh("ip link add va type veth peer name vb");
    Sh("ip link add vc type veth peer name vd");
    Sh("ip link add vmnet8 type veth peer name vboxnet0");
    Sh("ip link add wl0 type veth peer name wl1");
    // vd is left down on purpose: its peer vc is then switched on but has no carrier.
    for (const char* link : {"va", "vb", "vc", "vmnet8", "vboxnet0", "wl0", "wl1"}) {
        Sh(std::string("ip link set ") + link + " up");
    }
}

TEST(InsideNamespace, ListAdaptersReportsTheLinksAsTheKernelDoes) {
    AddLinks();
    // Text outside ASCII shows that the alias survives the conversion to a wide string.
    Sh("ip link set va alias 'Ünïcode 网卡'");
    // Two addresses of one subnet with another subnet between them, so a layer that sorted or
    // grouped them by itself could differ from the kernel's order.
    Sh("ip addr add 192.9.200.7/24 dev va");
    Sh("ip addr add 10.1.2.3/16 dev va");
    Sh("ip addr add 192.9.200.8/24 dev va");
    // The finite lifetime is what has to make vb appear as configured by DHCP.
    Sh("ip addr add 172.20.1.1/20 valid_lft 300 preferred_lft 300 dev vb");
    // Must not turn up in the result, which is compared with the IPv4 addresses only.
    Sh("ip -6 addr add fd00::1/64 dev vb");
    WaitUp({"va", "vb", "vmnet8", "vboxnet0", "wl0", "wl1"});
    // vc can never come up while vd is down, so the test waits for the state it will settle in.
    ASSERT_TRUE(test::WaitForOperState("vc", "lowerlayerdown", kStateTimeout));

    // The two links carry different marks, and either one alone must make a link wireless.
    FakeSysfs sysfs({{"wl0", "wireless"}, {"wl1", "phy80211"}});
    LinuxAdapterLayer::Options fakeWireless;
    fakeWireless.sysClassNet = sysfs.Path();
    HostAddressManager withWireless(std::make_unique<LinuxAdapterLayer>(fakeWireless));
    // Uses the real sysfs, where the veth pair wl0 and wl1 carries no wireless mark.
    HostAddressManager plain;
    test::LogCapture log;
    const std::vector<AdapterInfo> adapters = withWireless.ListAdapters();
    const std::vector<AdapterInfo> realSysfs = plain.ListAdapters();
    EXPECT_TRUE(log.All().empty());

    // Order, indexes, names and IPv4 addresses as the kernel reports them.
    const std::vector<KernelLink> kernel = KernelLinks();
    // The loop below indexes both lists by the same position, so the sizes must agree first.
    ASSERT_EQ(adapters.size(), kernel.size());
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const AdapterInfo& a = adapters[i];
        EXPECT_EQ(a.ifIndex, kernel[i].index);
        // Widening byte by byte is enough because the link names used here are plain ASCII.
        EXPECT_EQ(a.friendlyName, std::wstring(kernel[i].name.begin(), kernel[i].name.end()));
        std::vector<std::string> seen;
        for (const AdapterAddress& address : a.addresses) {
            const int prefix = MaskPrefixLength(HostAddressManager::ParseIPv4(address.mask));
            seen.push_back(address.ip + "/" + std::to_string(prefix));
            EXPECT_EQ(address.network, HostAddressManager::ParseIPv4(address.ip) &
                                           HostAddressManager::ParseIPv4(address.mask));
        }
        EXPECT_EQ(seen, kernel[i].addresses) << kernel[i].name;
        EXPECT_EQ(a.dhcpEnabled, kernel[i].dynamic) << kernel[i].name;
        // On Linux both flags must tell the same thing: vc, switched on but without a carrier, is
        // neither.
        EXPECT_EQ(a.enabled, a.connected);
    }

    struct Expected {
        std::wstring name;
        bool wired;
        bool up;
        bool wiredWithRealSysfs;
    };
    // Only wl0 and wl1 differ between the two sysfs trees. vmnet8 and vboxnet0 are not wired in
    // either, although they are veth links like va, so their names decide. Being wired does not
    // depend on the state: vc and vd are wired but not up.
    const Expected expected[] = {
        {L"lo", false, true, false},       {L"va", true, true, true},
        {L"vb", true, true, true},         {L"vc", true, false, true},
        {L"vd", true, false, true},        {L"vmnet8", false, true, false},
        {L"vboxnet0", false, true, false}, {L"wl0", false, true, true},
        {L"wl1", false, true, true},
    };
    for (const Expected& e : expected) {
        const AdapterInfo* a = Find(adapters, e.name);
        const AdapterInfo* r = Find(realSysfs, e.name);
        // The checks after this use both pointers.
        ASSERT_TRUE(a && r) << std::string(e.name.begin(), e.name.end());
        EXPECT_EQ(a->wired, e.wired) << std::string(e.name.begin(), e.name.end());
        EXPECT_EQ(a->enabled, e.up) << std::string(e.name.begin(), e.name.end());
        EXPECT_EQ(r->wired, e.wiredWithRealSysfs) << std::string(e.name.begin(), e.name.end());
    }
    EXPECT_EQ(Find(adapters, L"va")->description, L"Ünïcode 网卡");
    // Without an alias the description falls back to the link's name.
    EXPECT_EQ(Find(adapters, L"vb")->description, L"vb");
    const std::vector<AdapterAddress>& va = Find(adapters, L"va")->addresses;
    ASSERT_FALSE(va.empty());
    EXPECT_EQ(va[0].ip, "192.9.200.7");
    EXPECT_EQ(va[0].mask, "255.255.255.0");
    EXPECT_TRUE(Find(adapters, L"vb")->dhcpEnabled);
    EXPECT_FALSE(Find(adapters, L"va")->dhcpEnabled);
    ASSERT_EQ(Find(adapters, L"lo")->addresses.size(), 1u);
    EXPECT_EQ(Find(adapters, L"lo")->addresses[0].mask, "255.0.0.0");
}

TEST(InsideNamespace, KindsOfLinksAreReportedAsTheKernelKnowsThem) {
    struct Expected {
        std::wstring name;
        AdapterKind kind;
        bool bridgePort;
    };
    // A vector, because the links that depend on the kernel's abilities are appended below only if
    // they could be created.
    std::vector<Expected> expected = {{L"lo", AdapterKind::Loopback, false},
                                      {L"sevbr0", AdapterKind::Bridge, false},
                                      {L"va", AdapterKind::Ethernet, false},
                                      {L"vb", AdapterKind::Ethernet, true},
                                      {L"tap0", AdapterKind::Tunnel, false},
                                      {L"tun0", AdapterKind::Tunnel, false},
                                      {L"vx0", AdapterKind::Tunnel, false}};
    Sh("ip link set lo up");
    Sh("ip link add sevbr0 type bridge");
    Sh("ip link add va type veth peer name vb");
    // Belonging to a bridge must set bridgePort but leave the kind at Ethernet; va, the other end,
    // is not a port.
    Sh("ip link set vb master sevbr0");
    Sh("ip tuntap add tap0 mode tap");
    Sh("ip tuntap add tun0 mode tun");
    Sh("ip link add vx0 type vxlan id 5 dstport 4789");
    // Kernels built without them say "Unknown device type".
    if (RunCommand("ip link add dummy0 type dummy").status == 0)
        expected.push_back({L"dummy0", AdapterKind::Dummy, false});
    if (RunCommand("ip link add bond0 type bond").status == 0) {
        // ve joins a bond, not a bridge, and must still be reported with bridgePort set. No
        // expectation is listed for vd.
        Sh("ip link add vd type veth peer name ve");
        Sh("ip link set ve master bond0");
        expected.push_back({L"bond0", AdapterKind::Bond, false});
        expected.push_back({L"ve", AdapterKind::Ethernet, true});
    }

    HostAddressManager manager;
    test::LogCapture log;
    const std::vector<AdapterInfo> adapters = manager.ListAdapters();
    for (const Expected& e : expected) {
        const AdapterInfo* a = Find(adapters, e.name);
        const std::string name(e.name.begin(), e.name.end());
        ASSERT_TRUE(a) << name;
        // Compared as numbers so that a failure prints readable values.
        EXPECT_EQ(static_cast<int>(a->kind), static_cast<int>(e.kind)) << name;
        EXPECT_EQ(a->bridgePort, e.bridgePort) << name;
        // Nothing in a fresh namespace is backed by a device.
        EXPECT_FALSE(a->physical) << name;
        EXPECT_EQ(a->systemName, a->friendlyName) << name;
    }
    EXPECT_TRUE(log.All().empty());
}

TEST(InsideNamespace, SetupAddsTheAddressToTheFirstWiredUpAdapterAndRemoveTakesItAway) {
    Sh("ip link set lo up");
    // The order of creation matters: unsuitable links are made first so that the kernel lists them
    // first. va and vb are wired but never switched on.
    Sh("ip link add vmnet1 type veth peer name vmnet2");
    Sh("ip link add va type veth peer name vb");
    Sh("ip link add vc type veth peer name vd");
    for (const char* link : {"vmnet1", "vmnet2", "vc", "vd"})
        Sh(std::string("ip link set ") + link + " up");
    WaitUp({"vmnet1", "vmnet2", "vc", "vd"});
    // The hypervisor pair and the down pair come first in the kernel's order.
    const std::string chosen = FirstListed({"vc", "vd"});
    // Checks the premise of the test. If the chosen link happened to be listed first, setup would
    // pass even without skipping anything.
    for (const char* earlier : {"vmnet1", "vmnet2", "va", "vb"})
        ASSERT_EQ(FirstListed({earlier, chosen}), earlier);
    // An address that is not ours on the same link; it has to survive both the adding and the
    // removal.
    Sh("ip addr add 10.9.9.9/8 dev " + chosen);
    const uint32_t index = IndexOf(chosen);

    HostAddressManager manager;
    // -1 stands for "nothing added", so any other value means that setup added an address.
    int32_t context = -1;
    test::LogCapture log;
    SetupHostAddress(manager, "192.9.200.2", context);
    ASSERT_NE(context, -1);
    const std::vector<std::string> out = log.Out();
    ASSERT_FALSE(out.empty());
    // The last line names the adapter's index and the context, the number that RemoveHostAddress
    // takes further down.
    EXPECT_EQ(out.back(), "索引编号" + std::to_string(index) +
                              " 成功添加临时IP地址: 192.9.200.2 上下文标识符: " +
                              std::to_string(context) + " (用于删除操作)");
    EXPECT_EQ(out.front(), "可用的网络适配器:");
    // Each row has to appear exactly once. The columns after the name tell wired from other
    // adapters, and the two up links differ from va in the yes and no that follow.
    EXPECT_EQ(std::count(out.begin(), out.end(), "\t" + chosen + "\t有线\t是\t是\t否"), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), "\tva\t有线\t否\t否\t否"), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), "\tvmnet1\t无线/其他\t是\t是\t否"), 1);
    EXPECT_TRUE(log.Err().empty());

    // The mask gives prefix 24 and thus the broadcast address 192.9.200.255. The trailing space
    // makes sure that the address ends there.
    EXPECT_NE(Ipv4Of(chosen).find("inet 192.9.200.2/24 brd 192.9.200.255 "), std::string::npos)
        << Ipv4Of(chosen);
    EXPECT_NE(Ipv4Of(chosen).find("inet 10.9.9.9/8"), std::string::npos);
    const std::string all = RunCommand("ip -o -4 addr show").output;
    // The first and the last occurrence are the same place only if the address appears once in the
    // whole namespace.
    EXPECT_EQ(all.find("192.9.200.2/"), all.rfind("192.9.200.2/")) << "added more than once:\n"
                                                                   << all;

    // Drops the lines of the setup, so the comparison below can demand exactly one line.
    log.Clear();
    manager.RemoveHostAddress(static_cast<uint32_t>(context));
    EXPECT_EQ(log.Out(),
              std::vector<std::string>{"成功删除IP地址 (上下文: " + std::to_string(context) + ")"});
    EXPECT_EQ(RunCommand("ip -o -4 addr show").output.find("192.9.200.2/"), std::string::npos);
    EXPECT_NE(Ipv4Of(chosen).find("inet 10.9.9.9/8"), std::string::npos)
        << "an address not ours went away";

    // The first removal used up the context, so the number is now unknown and gives error 22. This
    // differs from a known context whose address has vanished, which gives 99 in the refusal test
    // below.
    try {
        manager.RemoveHostAddress(static_cast<uint32_t>(context));
        ADD_FAILURE() << "a second removal succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "删除IP地址失败，错误代码: 22 (Invalid argument)");
    }
}

TEST(InsideNamespace, AnAddressOnTheSubnetAddsNothingButAWiderPrefixDoesNotCount) {
    Sh("ip link set lo up");
    Sh("ip link add va type veth peer name vb");
    Sh("ip link set va up");
    Sh("ip link set vb up");
    // Placed on vb, so the match must be found whichever end of the pair is listed first.
    Sh("ip addr add 192.9.200.7/24 dev vb");
    WaitUp({"va", "vb"});

    HostAddressManager manager;
    int32_t context = -1;
    test::LogCapture log;
    SetupHostAddress(manager, "192.9.200.2", context);
    // Unchanged: an address already on the subnet means there is nothing to add and nothing to
    // remove later.
    EXPECT_EQ(context, -1);
    ASSERT_FALSE(log.Out().empty());
    EXPECT_EQ(log.Out().back(), "匹配: 192.9.200.7 在预设网段内 ");
    EXPECT_TRUE(log.Err().empty());
    EXPECT_EQ(RunCommand("ip -o -4 addr show").output.find("192.9.200.2/"), std::string::npos);

    Sh("ip addr del 192.9.200.7/24 dev vb");
    Sh("ip addr add 192.9.200.7/16 dev vb");
    log.Clear();
    SetupHostAddress(manager, "192.9.200.2", context);
    ASSERT_NE(context, -1);
    // The choice follows the kernel's order of the pair and not the link that holds the /16
    // address.
    const std::string first = FirstListed({"va", "vb"});
    // rfind with position 0 tests only whether the line begins with this text, as the context at
    // its end is not fixed here.
    EXPECT_EQ(log.Out().back().rfind(
                  "索引编号" + std::to_string(IndexOf(first)) + " 成功添加临时IP地址: ", 0),
              0u);
    EXPECT_NE(Ipv4Of(first).find("inet 192.9.200.2/24"), std::string::npos);
    manager.RemoveHostAddress(static_cast<uint32_t>(context));
    EXPECT_EQ(RunCommand("ip -o -4 addr show").output.find("192.9.200.2/"), std::string::npos);
}

// Each pair is ruled out by one property only: vmnet1 and vboxnet1 by their names, wl0 and wl1 by
// the wireless marks, va and vb by being down. If one of these rules stopped working, an address
// would be added and the test would fail.
TEST(InsideNamespace, NoSuitableAdapterAddsNothing) {
    Sh("ip link set lo up");
    Sh("ip link add vmnet1 type veth peer name vboxnet1");
    Sh("ip link add wl0 type veth peer name wl1");
    Sh("ip link add va type veth peer name vb");
    for (const char* link : {"vmnet1", "vboxnet1", "wl0", "wl1"})
        Sh(std::string("ip link set ") + link + " up");
    WaitUp({"vmnet1", "vboxnet1", "wl0", "wl1"});
    FakeSysfs sysfs({{"wl0", "wireless"}, {"wl1", "wireless"}});
    LinuxAdapterLayer::Options options;
    options.sysClassNet = sysfs.Path();
    // Keeps the full listing, so the comparison at the end notices any change on any link.
    const std::string before = RunCommand("ip -o -4 addr show").output;

    HostAddressManager manager(std::make_unique<LinuxAdapterLayer>(options));
    int32_t context = -1;
    test::LogCapture log;
    SetupHostAddress(manager, "192.9.200.2", context);
    EXPECT_EQ(context, -1);
    // Exactly one error line, and no exception: finding no adapter is reported in the log only.
    EXPECT_EQ(log.Err(), std::vector<std::string>{"没有找到合适的网络适配器"});
    EXPECT_EQ(RunCommand("ip -o -4 addr show").output, before);
}

TEST(InsideNamespace, AddressesAKilledRunLeftAreRemovedAtStartAndNothingElse) {
    // The label is the link's name cut to 12 characters plus ":sv", which makes at most 15.
    // "abcdefghijklm" has 13 characters and loses its last one, so it ends up with the same label
    // as "abcdefghijkl"; a label alone therefore does not tell which link it belongs to.
    struct Link {
        std::string name;
        std::string peer;
        std::string ours;   // what the killed run added
        std::string label;  // the label it carries
    };
    // Names up to the kernel's 15 characters: the label keeps its suffix.
    const Link links[] = {
        {"va", "vb", "192.9.200.2", "va:sv"},
        {"abcdefghijkl", "p1", "192.9.201.2", "abcdefghijkl:sv"},
        {"abcdefghijklm", "p2", "192.9.202.2", "abcdefghijkl:sv"},
        {"enx001122334455", "p3", "192.9.203.2", "enx001122334:sv"},
    };
    Sh("ip link set lo up");
    for (const Link& link : links) {
        Sh("ip link add " + link.name + " type veth peer name " + link.peer);
        Sh("ip link set " + link.name + " up");
        Sh("ip link set " + link.peer + " up");
    }
    // Waits only after all pairs are switched on, since an end comes up only together with its
    // peer.
    for (const Link& link : links) WaitUp({link.name, link.peer});
    {
        HostAddressManager killed;  // never removes: as if the process had died
        for (const Link& link : links) killed.AddHostAddress(IndexOf(link.name), link.ours, kMask);
    }
    // The manager is gone by now, so this also shows that destroying it does not take its
    // addresses away.
    for (const Link& link : links) {
        EXPECT_NE(Ipv4Of(link.name).find("inet " + link.ours + "/24 brd "), std::string::npos);
        // "ip -o" prints a backslash where a line would break. Including it pins the end of the
        // label, so a longer one would not pass.
        EXPECT_NE(Ipv4Of(link.name).find(" " + link.label + "\\"), std::string::npos)
            << Ipv4Of(link.name);
    }
    // The user's own: behind ours on its subnet (the kernel would delete it
    // with ours), under a label of the user's, and elsewhere.
    Sh("ip addr add 192.9.200.7/24 dev va");
    Sh("ip addr add 192.9.201.7/24 dev abcdefghijkl label abcdefghijkl:u");
    Sh("ip addr add 10.20.0.1/16 dev vb");
    const std::string promote = "/proc/sys/net/ipv4/conf/va/promote_secondaries";
    ASSERT_EQ(RunCommand("cat " + promote).output, "0\n");

    HostAddressManager next;
    int32_t context = -1;
    test::LogCapture log;
    SetupHostAddress(next, "192.9.200.2", context);
    EXPECT_EQ(context, -1);
    // The message is built only when the check fails, that is when there is at least one line to
    // take the front of.
    EXPECT_TRUE(log.Err().empty()) << log.Err().front();
    std::vector<std::string> removed;
    // The outer loop follows the kernel's order of links, because the removals are expected in
    // that order and not in the order of the table.
    for (const KernelLink& k : KernelLinks()) {
        for (const Link& link : links) {
            if (link.name == k.name)
                removed.push_back("removed the temporary address " + link.ours + "/24 left on " +
                                  link.name + " by an earlier run");
        }
    }
    const std::vector<std::string> out = log.Out();
    // Makes sure that the range taken below exists and that at least one line follows the
    // removals.
    ASSERT_GT(out.size(), removed.size());
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + removed.size()), removed);
    EXPECT_EQ(out.back(), "匹配: 192.9.200.7 在预设网段内 ");

    const std::string all = RunCommand("ip -o -4 addr show").output;
    // The slash ends the address, so a longer one starting with the same digits would not be
    // mistaken for ours.
    for (const Link& link : links) EXPECT_EQ(all.find(link.ours + "/"), std::string::npos) << all;
    EXPECT_NE(Ipv4Of("va").find("inet 192.9.200.7/24"), std::string::npos) << all;
    EXPECT_NE(Ipv4Of("abcdefghijkl").find("inet 192.9.201.7/24"), std::string::npos) << all;
    EXPECT_NE(Ipv4Of("vb").find("inet 10.20.0.1/16"), std::string::npos) << all;
    EXPECT_EQ(RunCommand("cat " + promote).output, "0\n") << "the link's setting was not restored";
}

TEST(InsideNamespace, RefusalsCarryTheSystemsErrorNumber) {
    Sh("ip link set lo up");
    Sh("ip link add va type veth peer name vb");
    Sh("ip link set va up");
    const uint32_t va = IndexOf("va");
    HostAddressManager manager;
    test::LogCapture log;
    // Compares the whole message, so both the number and the system's text for it are fixed. A
    // call that returns without throwing counts as a failure too.
    const auto expectRefusal = [](const std::function<void()>& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no error for " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    };
    // Taken while va has no IPv4 address; both later comparisons rely on this.
    const std::string before = RunCommand("ip -o -4 addr show").output;
    // No link has an index that far beyond va's in this small namespace, which gives "No such
    // device".
    expectRefusal([&] { manager.AddHostAddress(va + 1000, "192.9.200.2", kMask); },
                  "添加IP地址失败，错误代码: 19 (No such device)");
    // This and the next two calls are refused with the same number for different reasons: text
    // that is no address, a multicast address, and a mask whose bits are not contiguous.
    expectRefusal([&] { manager.AddHostAddress(va, "abc", kMask); },
                  "添加IP地址失败，错误代码: 22 (Invalid argument)");
    expectRefusal([&] { manager.AddHostAddress(va, "224.0.0.9", kMask); },
                  "添加IP地址失败，错误代码: 22 (Invalid argument)");
    expectRefusal([&] { manager.AddHostAddress(va, "192.9.200.2", "255.0.255.0"); },
                  "添加IP地址失败，错误代码: 22 (Invalid argument)");
    // None of the refused calls may leave an address behind.
    EXPECT_EQ(RunCommand("ip -o -4 addr show").output, before);

    const uint32_t context = manager.AddHostAddress(va, "192.9.200.2", kMask);
    // Already there: not ours to take, so not added again.
    expectRefusal([&] { manager.AddHostAddress(va, "192.9.200.2", kMask); },
                  "添加IP地址失败，错误代码: 17 (File exists)");
    // Deletes the address behind the manager's back. The context is still known, so the removal
    // gets as far as finding the address gone and gives 99, not the 22 of an unknown context.
    Sh("ip addr del 192.9.200.2/24 dev va");
    expectRefusal([&] { manager.RemoveHostAddress(context); }, "删除IP地址失败，错误代码: 99 (Cannot assign requested address)");

    // Without CAP_NET_ADMIN in effect (this thread only), the kernel refuses.
    cap_t saved = cap_get_proc();
    ASSERT_NE(saved, nullptr);
    // Works on a copy, so that the saved set can be put back unchanged.
    cap_t lowered = cap_dup(saved);
    const cap_value_t netAdmin = CAP_NET_ADMIN;
    // Clears only the effective flag. The capability stays permitted, and that is what lets the
    // thread raise it again below.
    ASSERT_EQ(cap_set_flag(lowered, CAP_EFFECTIVE, 1, &netAdmin, CAP_CLEAR), 0);
    ASSERT_EQ(cap_set_proc(lowered), 0);
    // The check must follow what is in effect now and not, for instance, the user's id.
    EXPECT_FALSE(platform::IsUserAdministrator());
    expectRefusal([&] { manager.AddHostAddress(va, "192.9.200.3", kMask); },
                  "添加IP地址失败，错误代码: 1 (Operation not permitted)");
    // Has to be restored before the test ends, because later cases on this thread need it to
    // create links. An EXPECT lets the two sets still be freed if this fails.
    EXPECT_EQ(cap_set_proc(saved), 0);
    EXPECT_TRUE(platform::IsUserAdministrator());
    cap_free(lowered);
    cap_free(saved);
    EXPECT_EQ(RunCommand("ip -o -4 addr show").output, before);
}

}  // namespace
}  // namespace sevrin

// These cases add and delete addresses: refuse to run anywhere but inside the
// namespace that hostnet_netns_tests made for them.
int main(int argc, char** argv) {
    // Names the namespace the caller claims to have made; it is only believed if the kernel agrees
    // below.
    const char* expected = std::getenv("SEVRIN_TEST_NETNS");
    // Prints the name of the namespace this process is in, and nothing outside a named one. The
    // line break at its end is stripped before the comparison.
    std::string here = sevrin::test::RunCommand("ip netns identify").output;
    while (!here.empty() && (here.back() == '\n' || here.back() == ' ')) here.pop_back();
    // All three must hold: the variable is set, its name starts with the prefix of the test
    // namespaces, and it equals the namespace actually entered. Setting the variable alone on the
    // host is therefore not enough, as the names would differ.
    if (!expected || std::string(expected).rfind(sevrin::test::TestNamespace::Prefix(), 0) != 0 ||
        here != expected) {
        std::fprintf(stderr,
                     "refusing to run: these cases run only inside a namespace made by "
                     "hostnet_netns_tests\n");
        // Differs from the 0 and 1 that RUN_ALL_TESTS returns, so a refusal to run can be told
        // from a failed case.
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
