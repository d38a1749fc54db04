/*
 * Checks how host addresses are parsed, matched against a subnet, added and removed, first on
 * HostAddressManager alone and then through SetupHostAddress as a whole. Both fixtures put the
 * manager on a fake adapter layer whose state the test keeps a share of, so a test scripts lists
 * and error numbers beforehand and afterwards compares the recorded calls and the exact log lines.
 * No keeper runs here, so the state is used directly without its lock. Addresses are compared as
 * numbers in network byte order, which Net builds.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "hostnet/FakeAdapterLayer.h"
#include "hostnet/HostAddressManager.h"
#include "hostnet/HostAddressSetup.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

using test::FakeAdapterState;
using test::MakeAdapter;

// The address a.b.c.d as it lies in memory in network byte order.
uint32_t Net(unsigned a, unsigned b, unsigned c, unsigned d) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                    static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The adapter table prints this line three times: above its header, below it, and after the last
// row.
const std::string kRule(40, '-');

struct ManagerFixture : ::testing::Test {
    // Must be declared before the manager, whose initializer passes a share of it to the layer.
    std::shared_ptr<FakeAdapterState> state = std::make_shared<FakeAdapterState>();
    HostAddressManager manager{std::make_unique<test::FakeAdapterLayer>(state)};
    test::LogCapture log;
};

// Each expected value is checked twice, against ParseIPv4 and against what sscanf reads from the
// same text, so a wrong entry in the table is noticed too.
TEST(HostAddressManagerParseTest, ReadsFourNumbersLikeScanfWithoutRangeCheck) {
    struct Case {
        std::string text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"192.9.200.2", Net(192, 9, 200, 2)},
        {"255.255.255.0", Net(255, 255, 255, 0)},
        {"0.0.0.0", 0},
        {"1.2.3.4abc", Net(1, 2, 3, 4)},  // text after the fourth number is ignored
        {"1.2.3.4.5", Net(1, 2, 3, 4)},
        {" 1. 2.\t3.\n4", Net(1, 2, 3, 4)},  // %d skips blanks before a number
        {"+1.+2.+3.+4", Net(1, 2, 3, 4)},
        {"010.001.1.1", Net(10, 1, 1, 1)},  // decimal, never octal
        {"256.1.1.1", Net(0, 1, 1, 1)},     // 256 << 24 leaves 32 bits
        {"1.2.3.300", Net(1, 2, 3, 44)},    // 300 spills into the third byte: 0x300 | 0x12C
        {"1.256.0.0", Net(1, 0, 0, 0)},     // 256 << 16 lands on the 1 << 24 already there
        {"1.2.256.0", Net(1, 3, 0, 0)},
        {"-1.0.0.0", Net(255, 0, 0, 0)},
        {"1.2.3.-1", Net(255, 255, 255, 255)},
        {"1.2.3", 0},
        {"1 .2.3.4", 0},  // the point must follow the number at once
        {"1..2.3", 0},
        {"0x1.2.3.4", 0},
        {"abc", 0},
        {"", 0},
        {"-.1.2.3", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostAddressManager::ParseIPv4(c.text), c.expected) << '"' << c.text << '"';
        int a = 0, b = 0, cc = 0, d = 0;
        // Only a full count of 4 is a reading; with fewer, some variables keep their 0 and must
        // not be used.
        if (std::sscanf(c.text.c_str(), "%d.%d.%d.%d", &a, &b, &cc, &d) == 4) {
            // The casts come before the shifts because shifting a negative int, or one too large
            // for the result, is not reliable, while unsigned bits simply fall off the top.
            const uint32_t host = (static_cast<uint32_t>(a) << 24) |
                                  (static_cast<uint32_t>(b) << 16) |
                                  (static_cast<uint32_t>(cc) << 8) | static_cast<uint32_t>(d);
            // The joined value is in host order; splitting it into bytes for Net brings it into
            // the order ParseIPv4 returns.
            EXPECT_EQ(c.expected,
                      Net(host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF))
                << "scanf reads \"" << c.text << "\" differently";
        } else {
            EXPECT_EQ(c.expected, 0u)
                << "scanf reads fewer than four numbers from \"" << c.text << '"';
        }
    }
}

// Kept apart from the table because the C standard leaves scanf's result open for numbers that do
// not fit, so the running system's sscanf is no yardstick here. 4294967297 is 2^32 + 1, and its
// low 32 bits are 1.
TEST(HostAddressManagerParseTest, NumbersBeyondIntAreTruncatedLikeGlibc) {
    // glibc reads a long (saturating) and stores it into the int by truncation.
    EXPECT_EQ(HostAddressManager::ParseIPv4("4294967297.0.0.0"), Net(1, 0, 0, 0));
    // The largest 64-bit long has its low 32 bits all set, so the last number becomes -1 and the
    // OR fills every byte.
    EXPECT_EQ(HostAddressManager::ParseIPv4("1.2.3.99999999999999999999999"),
              Net(255, 255, 255, 255));
    // The smallest 64-bit long has its low 32 bits all clear, so the last byte is 0 and the first
    // three numbers stay.
    EXPECT_EQ(HostAddressManager::ParseIPv4("1.2.3.-99999999999999999999999"), Net(1, 2, 3, 0));
}

TEST(AdapterAddressTest, MaskAndNetworkFollowThePrefix) {
    struct Case {
        uint32_t address;
        unsigned prefix;
        std::string ip, mask;
        uint32_t network;
    };
    const Case cases[] = {
        {Net(192, 9, 200, 7), 24, "192.9.200.7", "255.255.255.0", Net(192, 9, 200, 0)},
        {Net(192, 9, 200, 7), 16, "192.9.200.7", "255.255.0.0", Net(192, 9, 0, 0)},
        {Net(10, 42, 0, 9), 0, "10.42.0.9", "0.0.0.0", 0},
        {Net(10, 42, 0, 9), 32, "10.42.0.9", "255.255.255.255", Net(10, 42, 0, 9)},
        {Net(172, 20, 31, 200), 20, "172.20.31.200", "255.255.240.0", Net(172, 20, 16, 0)},
        {Net(1, 2, 3, 4), 1, "1.2.3.4", "128.0.0.0", 0},
    };
    for (const Case& c : cases) {
        const AdapterAddress a = MakeAdapterAddress(c.address, c.prefix);
        EXPECT_EQ(a.ip, c.ip);
        EXPECT_EQ(a.mask, c.mask) << c.prefix;
        EXPECT_EQ(a.network, c.network) << c.ip << '/' << c.prefix;
        // Computes the network again from the two texts, so the readable and the numeric fields
        // cannot drift apart.
        EXPECT_EQ(a.network,
                  HostAddressManager::ParseIPv4(a.ip) & HostAddressManager::ParseIPv4(a.mask));
        EXPECT_EQ(MaskPrefixLength(PrefixMask(c.prefix)), static_cast<int>(c.prefix));
    }
    // A mask has a prefix length only if its ones run unbroken from the top bit. The first has a
    // gap, the second has its ones at the wrong end; both give -1.
    EXPECT_EQ(MaskPrefixLength(Net(255, 0, 255, 0)), -1);
    EXPECT_EQ(MaskPrefixLength(Net(0, 0, 0, 255)), -1);
}

TEST_F(ManagerFixture, SubnetMatchCountsEveryAdapterThatIsUpWithAUsableAddressOnTheSameNetwork) {
    struct Case {
        const char* what;
        std::vector<AdapterInfo> adapters;
        bool expected;
        std::string line;  // the "匹配" line when expected
    };
    AdapterInfo wireless = MakeAdapter(3, L"Wi-Fi", false, true, {"192.9.200.7/24"});
    AdapterInfo vmware =
        MakeAdapter(4, L"VMware Network Adapter VMnet1", false, true, {"192.9.200.8/24"});
    AdapterInfo tentative = MakeAdapter(5, L"eth", true, true, {"192.9.200.9/24"});
    tentative.addresses[0].usable = false;
    const Case cases[] = {
        {"wired, up, same /24",
         {MakeAdapter(2, L"eth", true, true, {"192.9.200.7/24"})},
         true,
         "匹配: 192.9.200.7 在预设网段内 "},
        {"wired, up, /16 around it",
         {MakeAdapter(2, L"eth", true, true, {"192.9.200.7/16"})},
         false,
         ""},
        {"wired, up, upper /25",
         {MakeAdapter(2, L"eth", true, true, {"192.9.200.200/25"})},
         false,
         ""},
        {"wired, up, lower /25 has the same network",
         {MakeAdapter(2, L"eth", true, true, {"192.9.200.100/25"})},
         true,
         "匹配: 192.9.200.100 在预设网段内 "},
        {"wired but down", {MakeAdapter(2, L"eth", true, false, {"192.9.200.7/24"})}, false, ""},
        {"wireless counts", {wireless, vmware}, true, "匹配: 192.9.200.7 在预设网段内 "},
        {"so does a hypervisor's adapter", {vmware}, true, "匹配: 192.9.200.8 在预设网段内 "},
        {"a tentative or duplicate address does not", {tentative}, false, ""},
        {"other subnet",
         {MakeAdapter(2, L"eth", true, true, {"192.9.201.7/24", "10.0.0.2/8"})},
         false,
         ""},
        {"first match in order",
         {MakeAdapter(3, L"Wi-Fi", false, true, {"192.168.1.7/24"}),
          MakeAdapter(5, L"eth0", true, true, {"10.1.1.1/8"}),
          MakeAdapter(6, L"eth1", true, true, {"10.2.2.2/8", "192.9.200.9/24", "192.9.200.10/24"}),
          MakeAdapter(7, L"eth2", true, true, {"192.9.200.11/24"})},
         true,
         "匹配: 192.9.200.9 在预设网段内 "},
        {"the configured address itself counts",
         {MakeAdapter(2, L"eth", true, true, {"192.9.200.2/24"})},
         true,
         "匹配: 192.9.200.2 在预设网段内 "},
    };
    manager.m_ip = "192.9.200.2";
    manager.m_mask = "255.255.255.0";
    for (const Case& c : cases) {
        log.Clear();
        // The call takes a list it may fill, so it needs a copy it can change; the case itself is
        // const.
        std::vector<AdapterInfo> adapters = c.adapters;
        EXPECT_EQ(manager.HasAddressInSubnet(adapters), c.expected) << c.what;
        EXPECT_EQ(log.Out(),
                  c.expected ? std::vector<std::string>{c.line} : std::vector<std::string>{})
            << c.what;
        EXPECT_TRUE(log.Err().empty()) << c.what;
    }
    // No case has an empty list, and a filled one is used without asking the layer.
    EXPECT_EQ(state->listCalls, 0);
}

TEST_F(ManagerFixture, SubnetMatchSkipsUnsetAndLoopbackAddresses) {
    // A configured address in 127/8 shows that 127.0.0.1 itself is skipped
    // while another loopback address on the same network is not.
    manager.m_ip = "127.0.0.5";
    manager.m_mask = "255.255.255.0";
    std::vector<AdapterInfo> adapters = {MakeAdapter(1, L"lo", true, true, {"127.0.0.1/24"})};
    EXPECT_FALSE(manager.HasAddressInSubnet(adapters));
    // The network is set to the matching value on purpose: the empty text alone has to rule this
    // entry out.
    adapters[0].addresses.push_back(AdapterAddress{"", "255.255.255.0", Net(127, 0, 0, 0)});
    EXPECT_FALSE(manager.HasAddressInSubnet(adapters));
    adapters = {MakeAdapter(1, L"lo", true, true, {"127.0.0.1/24", "127.0.0.2/24"})};
    EXPECT_TRUE(manager.HasAddressInSubnet(adapters));
    EXPECT_EQ(log.Out(), std::vector<std::string>{"匹配: 127.0.0.2 在预设网段内 "});
}

TEST_F(ManagerFixture, SubnetMatchWithoutAUsableTargetListsNothing) {
    struct Case {
        std::string ip, mask;
    };
    const Case cases[] = {{"", "255.255.255.0"},
                          {"192.9.200.2", ""},
                          {"abc", "255.255.255.0"},
                          {"192.9.200.2", "garbage"},
                          {"0.0.0.77", "255.255.255.0"}};
    state->adapters = {MakeAdapter(2, L"eth", true, true, {"0.0.0.1/24"})};
    for (const Case& c : cases) {
        manager.m_ip = c.ip;
        manager.m_mask = c.mask;
        // An empty list is normally filled from the layer. That it stays empty, with no list call,
        // shows that the target is checked before anything is listed.
        std::vector<AdapterInfo> empty;
        EXPECT_FALSE(manager.HasAddressInSubnet(empty)) << c.ip << " " << c.mask;
        EXPECT_TRUE(empty.empty());
    }
    EXPECT_EQ(state->listCalls, 0);
    EXPECT_TRUE(log.All().empty());
}

TEST_F(ManagerFixture, AdapterChoiceIsTheFirstWiredEnabledConnectedNamedOne) {
    AdapterInfo notConnected = MakeAdapter(5, L"half", true, true);
    // MakeAdapter sets enabled and connected together, so an adapter that is enabled without a
    // link has to be made by hand.
    notConnected.connected = false;
    AdapterInfo unnamed = MakeAdapter(6, L"", true, true);
    AdapterInfo dhcpWithAddress = MakeAdapter(9, L"eth9", true, true, {"192.168.1.4/24"});
    dhcpWithAddress.dhcpEnabled = true;
    struct Case {
        const char* what;
        std::vector<AdapterInfo> adapters;
        uint32_t index;
        std::wstring name;
    };
    // Index 0 and an empty name mean that no adapter fits. Index and name are looked up by two
    // separate calls, which must settle on the same adapter for the same list.
    const Case cases[] = {
        {"none",
         {MakeAdapter(3, L"wifi", false, true), MakeAdapter(4, L"eth", true, false)},
         0,
         L""},
        {"skips unsuitable ones",
         {MakeAdapter(3, L"wifi", false, true), MakeAdapter(4, L"down", true, false), notConnected,
          unnamed, MakeAdapter(8, L"eth8", true, true), MakeAdapter(10, L"eth10", true, true)},
         8,
         L"eth8"},
        {"DHCP and addresses play no part",
         {dhcpWithAddress, MakeAdapter(10, L"eth10", true, true)},
         9,
         L"eth9"},
    };
    for (const Case& c : cases) {
        std::vector<AdapterInfo> adapters = c.adapters;
        EXPECT_EQ(manager.FindAdapterIndex(adapters), c.index) << c.what;
        EXPECT_EQ(manager.FindAdapterName(adapters), c.name) << c.what;
    }
    EXPECT_EQ(state->listCalls, 0);
}

TEST_F(ManagerFixture, TableTextAndOrder) {
    // Index 12 stands before index 3 to show that rows keep the order of the list and are numbered
    // by position, not by system index.
    AdapterInfo first = MakeAdapter(12, L"以太网", true, true);
    first.description = L"Intel(R) Ethernet Connection I219-V ™";
    first.dhcpEnabled = true;
    // The line break in the name must come out as a backslash and an n, or one row would turn into
    // two log lines. The empty description leaves nothing between the number and the bracket.
    AdapterInfo second = MakeAdapter(3, L"WLAN\n2", false, false);
    second.description = L"";
    std::vector<AdapterInfo> adapters = {first, second};
    // Eight more make ten rows, enough to reach a number with two digits.
    for (uint32_t i = 0; i < 8; ++i) adapters.push_back(MakeAdapter(20 + i, L"x", true, false));
    manager.PrintAdapters(adapters);

    std::vector<std::string> expected = {
        "可用的网络适配器:",
        kRule,
        "\t连接名\t类型\t启用\t连接\tDHCP",
        kRule,
        " 1. Intel(R) Ethernet Connection I219-V \xE2\x84\xA2 (索引: 12)",
        "\t以太网\t有线\t是\t是\t是",
        " 2.  (索引: 3)",
        "\tWLAN\\n2\t无线/其他\t否\t否\t否",
    };
    for (uint32_t i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i + 3);
        // Numbers are padded to two places, so 3 to 9 get a leading blank and 10 gets none. The 3
        // added to i accounts for the two rows above and for counting from 1.
        expected.push_back((n.size() < 2 ? " " : "") + n +
                           ". Adapter x (索引: " + std::to_string(20 + i) + ")");
        expected.push_back("\tx\t有线\t否\t否\t否");
    }
    expected.push_back(kRule);
    EXPECT_EQ(log.Out(), expected);
    EXPECT_TRUE(log.Err().empty());
}

TEST_F(ManagerFixture, EveryListTakingOperationFillsAnEmptyListOnceAndKeepsIt) {
    state->adapters = {MakeAdapter(2, L"eth0", true, true, {"192.9.200.7/24"})};
    manager.m_ip = "192.9.200.2";
    manager.m_mask = "255.255.255.0";
    using Operation = void (*)(HostAddressManager&, std::vector<AdapterInfo>&);
    // Lambdas without captures convert to plain function pointers, which lets these different
    // calls share one array and one loop.
    const Operation operations[] = {
        [](HostAddressManager& m, std::vector<AdapterInfo>& a) { m.PrintAdapters(a); },
        [](HostAddressManager& m, std::vector<AdapterInfo>& a) {
            EXPECT_TRUE(m.HasAddressInSubnet(a));
        },
        [](HostAddressManager& m, std::vector<AdapterInfo>& a) {
            EXPECT_EQ(m.FindAdapterIndex(a), 2u);
        },
        [](HostAddressManager& m, std::vector<AdapterInfo>& a) {
            EXPECT_EQ(m.FindAdapterName(a), L"eth0");
        },
    };
    int calls = 0;
    for (Operation operation : operations) {
        std::vector<AdapterInfo> adapters;
        operation(manager, adapters);
        // The state counts on over all operations, so each may raise the number by exactly one, on
        // its first call with an empty list.
        EXPECT_EQ(state->listCalls, ++calls);
        ASSERT_EQ(adapters.size(), 1u);
        EXPECT_EQ(adapters[0].friendlyName, L"eth0");
        operation(manager, adapters);  // a filled list is used as it is
        EXPECT_EQ(state->listCalls, calls);
    }
}

TEST_F(ManagerFixture, ListFailureGivesOneLineAndAnEmptyList) {
    // The layer does have an adapter to offer, so the empty result comes from the error and not
    // from an empty system.
    state->adapters = {MakeAdapter(2, L"eth0", true, true)};
    state->listError = 105;
    EXPECT_TRUE(manager.ListAdapters().empty());
    EXPECT_EQ(log.Err(), std::vector<std::string>{"获取适配器地址失败，错误码: 105"});
    EXPECT_TRUE(log.Out().empty());
}

TEST_F(ManagerFixture, AddAndRemoveReportTheContext) {
    // An unusual start value shows that the context in the result and in the log is the one the
    // layer gave out. Adapter 12 is not on the fake list, which the layer accepts: it records the
    // call and returns a context all the same.
    state->nextContext = 41;
    EXPECT_EQ(manager.AddHostAddress(12, "192.9.200.2", "255.255.255.0"), 41u);
    ASSERT_EQ(state->adds.size(), 1u);
    EXPECT_EQ(state->adds[0].ifIndex, 12u);
    EXPECT_EQ(state->adds[0].address, Net(192, 9, 200, 2));
    EXPECT_EQ(state->adds[0].mask, Net(255, 255, 255, 0));
    manager.RemoveHostAddress(41);
    EXPECT_EQ(state->removes, std::vector<uint32_t>{41});
    EXPECT_EQ(log.Out(),
              (std::vector<std::string>{
                  "索引编号12 成功添加临时IP地址: 192.9.200.2 上下文标识符: 41 (用于删除操作)",
                  "成功删除IP地址 (上下文: 41)"}));
    EXPECT_TRUE(log.Err().empty());
}

TEST_F(ManagerFixture, RefusedAddAndRemoveRaiseTheSystemsNumber) {
    // Two different numbers, so that a message built from the wrong call's error would be noticed.
    state->addError = 17;
    state->removeError = 99;
    try {
        manager.AddHostAddress(12, "192.9.200.2", "255.255.255.0");
        // Without this line a call that raises nothing would skip the catch block and the test
        // would pass.
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "添加IP地址失败，错误代码: " + platform::ErrorNumberText(17));
    }
    try {
        manager.RemoveHostAddress(3);
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "删除IP地址失败，错误代码: " + platform::ErrorNumberText(99));
    }
    // A refusal is reported by the exception alone; whoever catches it decides whether to log it.
    EXPECT_TRUE(log.All().empty());
}

TEST_F(ManagerFixture, ALogLineCannotBeBrokenByTheConfiguredText) {
    // Parsing stops after the fourth number, so this text is accepted as an address and reaches
    // the log unchanged. The line break has to be written out there, or the rest would look like a
    // line of its own.
    manager.AddHostAddress(2, "192.9.200.2\nforged line", "255.255.255.0");
    EXPECT_EQ(log.Out(),
              std::vector<std::string>{"索引编号2 成功添加临时IP地址: 192.9.200.2\\nforged line "
                                       "上下文标识符: 7 (用于删除操作)"});
}

// The whole setup on fabricated adapters.
struct SetupFixture : ManagerFixture {
    // -1 stands for nothing added. Setup writes the variable only after a successful add, so the
    // tests find -1 again after a match, a missing adapter or an error.
    int32_t context = -1;

    // Puts the fixed heading and the rules around the given rows, two rows for each adapter, so a
    // test spells out only what differs.
    std::vector<std::string> Rows(const std::vector<std::string>& rows) const {
        std::vector<std::string> lines = {"可用的网络适配器:", kRule,
                                          "\t连接名\t类型\t启用\t连接\tDHCP", kRule};
        lines.insert(lines.end(), rows.begin(), rows.end());
        lines.push_back(kRule);
        return lines;
    }
};

TEST_F(SetupFixture, AddsToTheFirstWiredUpAdapterWhenNoneIsOnTheSubnet) {
    state->adapters = {MakeAdapter(2, L"wifi", false, false, {"192.9.200.7/24"}),
                       MakeAdapter(3, L"eth0", true, false),
                       MakeAdapter(4, L"eth1", true, true, {"192.9.200.7/16"}),
                       MakeAdapter(5, L"eth2", true, true)};
    SetupHostAddress(manager, "192.9.200.2", context);

    EXPECT_EQ(context, 7);
    EXPECT_EQ(manager.m_ip, "192.9.200.2");
    // The caller passes only an address; the /24 mask comes from the setup itself.
    EXPECT_EQ(manager.m_mask, "255.255.255.0");
    ASSERT_EQ(state->adds.size(), 1u);
    EXPECT_EQ(state->adds[0].ifIndex, 4u);
    EXPECT_EQ(state->adds[0].address, Net(192, 9, 200, 2));
    EXPECT_EQ(state->adds[0].mask, Net(255, 255, 255, 0));
    // One listing serves the table, the subnet match and the choice of adapter, so all of them
    // judge the same snapshot.
    EXPECT_EQ(state->listCalls, 1);
    std::vector<std::string> expected = Rows(
        {" 1. Adapter wifi (索引: 2)", "\twifi\t无线/其他\t否\t否\t否",
         " 2. Adapter eth0 (索引: 3)", "\teth0\t有线\t否\t否\t否", " 3. Adapter eth1 (索引: 4)",
         "\teth1\t有线\t是\t是\t否", " 4. Adapter eth2 (索引: 5)", "\teth2\t有线\t是\t是\t否"});
    expected.push_back("索引编号4 成功添加临时IP地址: 192.9.200.2 上下文标识符: 7 (用于删除操作)");
    EXPECT_EQ(log.Out(), expected);
    EXPECT_TRUE(log.Err().empty());
}

TEST_F(SetupFixture, AnAddressAlreadyOnTheSubnetAddsNothing) {
    state->adapters = {MakeAdapter(2, L"eth0", true, true, {"192.9.200.7/24"})};
    SetupHostAddress(manager, "192.9.200.2", context);
    EXPECT_EQ(context, -1);
    EXPECT_TRUE(state->adds.empty());
    std::vector<std::string> expected =
        Rows({" 1. Adapter eth0 (索引: 2)", "\teth0\t有线\t是\t是\t否"});
    expected.push_back("匹配: 192.9.200.7 在预设网段内 ");
    EXPECT_EQ(log.Out(), expected);
    EXPECT_TRUE(log.Err().empty());
}

TEST_F(SetupFixture, OnlyWirelessOrVirtualAdaptersUpMeansNoSuitableAdapter) {
    state->adapters = {MakeAdapter(2, L"wifi", false, true),
                       MakeAdapter(3, L"VirtualBox Host-Only", false, true),
                       MakeAdapter(4, L"eth0", true, false)};
    SetupHostAddress(manager, "192.9.200.2", context);
    EXPECT_EQ(context, -1);
    EXPECT_TRUE(state->adds.empty());
    // Only the error lines are compared, since the table still goes to the normal output.
    EXPECT_EQ(log.Err(), std::vector<std::string>{"没有找到合适的网络适配器"});
}

TEST_F(SetupFixture, FailingEnumerationIsTriedByEveryStepThenNoAdapter) {
    state->listError = 5;
    SetupHostAddress(manager, "192.9.200.2", context);
    EXPECT_EQ(context, -1);
    // A failed listing leaves the list empty, and an empty list is asked for again by the next
    // operation that takes it. Hence five calls and five failure lines, two before the table and
    // three after it, where one call is enough when listing works.
    EXPECT_EQ(state->listCalls, 5);
    const std::string failure = "获取适配器地址失败，错误码: 5";
    EXPECT_EQ(log.All(), (std::vector<std::string>{
                             "E: " + failure, "E: " + failure, "可用的网络适配器:", kRule,
                             "\t连接名\t类型\t启用\t连接\tDHCP", kRule, kRule, "E: " + failure,
                             "E: " + failure, "E: " + failure, "E: 没有找到合适的网络适配器"}));
}

TEST_F(SetupFixture, AddressesAnEarlierRunLeftAreRemovedFirstAndNothingElse) {
    struct Case {
        const char* what;
        std::vector<AdapterInfo> adapters;
        int removeAddressError;
        std::vector<std::string> before;  // the lines before the adapter table
        std::string last;                 // the line after it
        int32_t context;                  // -1: nothing added
    };
    const std::string leftOnEth0 =
        "the temporary address 192.9.200.2/24 left on eth0 by an earlier run";
    const Case cases[] = {
        {"only ours on the subnet: removed, then added again",
         {MakeAdapter(2, L"eth0", true, true, {"10.0.0.4/8", "192.9.200.2/24 ours"}),
          MakeAdapter(3, L"wifi", false, true, {"172.16.0.9/16 ours"})},
         0,
         {"removed " + leftOnEth0,
          "removed the temporary address 172.16.0.9/16 left on wifi by an earlier run"},
         "索引编号2 成功添加临时IP地址: 192.9.200.2 上下文标识符: 7 (用于删除操作)",
         7},
        {"the user's own address on the subnet stays and counts",
         {MakeAdapter(2, L"eth0", true, true, {"192.9.200.2/24 ours", "192.9.200.7/24"})},
         0,
         {"removed " + leftOnEth0},
         "匹配: 192.9.200.7 在预设网段内 ",
         -1},
        {"a refused removal is told and the address still counts",
         {MakeAdapter(2, L"eth0", true, true, {"192.9.200.2/24 ours"})},
         1,
         {"E: could not remove " + leftOnEth0 + ", error code: " + platform::ErrorNumberText(1)},
         "匹配: 192.9.200.2 在预设网段内 ",
         -1},
    };
    for (const Case& c : cases) {
        state->adapters = c.adapters;
        state->removeAddressError = c.removeAddressError;
        // The recorded calls outlive a case and would be counted again in the next one. The next
        // context is not reset, which fits because only the first case adds.
        state->addressRemovals.clear();
        state->adds.clear();
        log.Clear();
        context = -1;
        SetupHostAddress(manager, "192.9.200.2", context);

        EXPECT_EQ(context, c.context) << c.what;
        EXPECT_EQ(state->adds.size(), c.context == -1 ? 0u : 1u) << c.what;
        // The layer records a removal before it answers, so a refused one counts too, and each
        // attempt gives one line ahead of the table.
        EXPECT_EQ(state->addressRemovals.size(), c.before.size()) << c.what;
        for (const auto& removal : state->addressRemovals) {
            bool marked = false;
            // Compares with the case's own list, since the one in the state has already lost the
            // removed addresses. Adapter, address and mask must all belong to the same marked
            // entry.
            for (const AdapterInfo& adapter : c.adapters) {
                for (const AdapterAddress& address : adapter.addresses) {
                    marked |= adapter.ifIndex == removal.ifIndex && address.markedOurs &&
                              HostAddressManager::ParseIPv4(address.ip) == removal.address &&
                              HostAddressManager::ParseIPv4(address.mask) == removal.mask;
                }
            }
            EXPECT_TRUE(marked) << c.what << ": removed an address not marked as ours";
        }
        const std::vector<std::string> all = log.All();
        // Stops the test here if the log is too short, because the lines below take a range and an
        // element by this size.
        ASSERT_GT(all.size(), c.before.size()) << c.what;
        EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + c.before.size()), c.before)
            << c.what;
        EXPECT_EQ(all[c.before.size()], "可用的网络适配器:") << c.what;
        EXPECT_EQ(all.back(), c.last) << c.what;
    }
}

TEST_F(SetupFixture, ARefusedAddressLeavesTheContextUnsetAndRaises) {
    struct Case {
        std::string ip;
        uint32_t address;
    };
    // Text that is not an address reaches the system as 0, which refuses it.
    const Case cases[] = {{"192.9.200.2", Net(192, 9, 200, 2)}, {"abc", 0}};
    state->adapters = {MakeAdapter(2, L"eth0", true, true)};
    state->addError = 22;
    for (const Case& c : cases) {
        state->adds.clear();
        EXPECT_THROW(
            {
                try {
                    SetupHostAddress(manager, c.ip, context);
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(std::string(e.what()),
                              "添加IP地址失败，错误代码: " + platform::ErrorNumberText(22));
                    // The inner catch checks the message, then passes the exception on so that
                    // EXPECT_THROW can check its type.
                    throw;
                }
            },
            std::runtime_error);
        EXPECT_EQ(context, -1);
        // The add was tried and refused; an error raised before it would leave no record here.
        ASSERT_EQ(state->adds.size(), 1u);
        EXPECT_EQ(state->adds[0].address, c.address);
    }
}

}  // namespace
}  // namespace sevrin
