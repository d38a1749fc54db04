/*
 * Exercises WindowsAdapterLayer against the running system, apart from the wired check, which is a
 * pure table test. List is checked through the loopback adapter, while Add and Remove are called
 * with arguments that must be refused, so the expected outcome leaves the machine's addresses as
 * they were. The last test goes through HostAddressManager to see how a refusal reaches its
 * callers.
 */
#include "hostnet/win32/WindowsAdapterLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "hostnet/HostAddressManager.h"

namespace sevrin {
namespace {

constexpr unsigned long kEthernet = 6;   // IF_TYPE_ETHERNET_CSMACD
constexpr unsigned long kLoopback = 24;  // IF_TYPE_SOFTWARE_LOOPBACK
constexpr unsigned long kWireless = 71;  // IF_TYPE_IEEE80211
constexpr int kInvalidParameter = 87;    // ERROR_INVALID_PARAMETER

// One row of the table; what is printed on failure to identify the row.
struct WiredCase {
    const char* what;
    unsigned long ifType;
    const wchar_t* description;
    const wchar_t* friendlyName;
    bool wired;
};

TEST(WindowsAdapterLayerTest, WiredMeansEthernetThatNoHypervisorNames) {
    // The hypervisor rows all have the Ethernet type, so the texts alone must rule them out. One
    // has a neutral connection name and another a neutral description with the product in lower
    // case, which shows that both texts are searched and case is ignored. Empty texts leave the
    // decision to the type.
    const WiredCase cases[] = {
        {"Ethernet card", kEthernet, L"Intel(R) Ethernet Connection I219-V", L"以太网", true},
        {"wireless card", kWireless, L"Intel(R) Wi-Fi 6 AX201", L"WLAN", false},
        {"loopback", kLoopback, L"Software Loopback Interface 1", L"Loopback", false},
        {"VMware host-only", kEthernet, L"VMware Virtual Ethernet Adapter for VMnet1",
         L"VMware Network Adapter VMnet1", false},
        {"VirtualBox by description", kEthernet, L"VirtualBox Host-Only Ethernet Adapter",
         L"以太网 2", false},
        {"hypervisor named only in the connection name, any case", kEthernet,
         L"Realtek PCIe GbE Family Controller", L"virtualbox lab", false},
        {"empty texts", kEthernet, L"", L"", true},
    };
    for (const WiredCase& c : cases) {
        EXPECT_EQ(WindowsAdapterLayer::IsWired(c.ifType, c.description, c.friendlyName), c.wired)
            << c.what;
    }
}

TEST(WindowsAdapterLayerTest, ListReportsTheLoopbackAdapterWithItsPrefix) {
    WindowsAdapterLayer layer;
    std::vector<AdapterInfo> adapters(1);  // stale content must go
    adapters[0].ifIndex = 12345;
    ASSERT_EQ(layer.List(adapters), 0);
    ASSERT_FALSE(adapters.empty());
    EXPECT_TRUE(std::none_of(adapters.begin(), adapters.end(),
                             [](const AdapterInfo& a) { return a.ifIndex == 12345; }));

    // Found by its address, since index and name vary between machines. The pointer refers into
    // adapters, which must not change while it is in use.
    const AdapterInfo* loopback = nullptr;
    for (const AdapterInfo& adapter : adapters) {
        for (const AdapterAddress& address : adapter.addresses) {
            if (address.ip == "127.0.0.1") loopback = &adapter;
        }
    }
    ASSERT_NE(loopback, nullptr) << "no adapter holds 127.0.0.1";
    EXPECT_NE(loopback->ifIndex, 0u);
    EXPECT_FALSE(loopback->wired);
    EXPECT_FALSE(loopback->friendlyName.empty());
    // The search cannot come back empty, because this adapter was picked for holding 127.0.0.1.
    const auto address = std::find_if(loopback->addresses.begin(), loopback->addresses.end(),
                                      [](const AdapterAddress& a) { return a.ip == "127.0.0.1"; });
    EXPECT_EQ(address->mask, "255.0.0.0");
    EXPECT_FALSE(address->markedOurs);
}

TEST(WindowsAdapterLayerTest, AddRefusesAMaskWithAHoleOrANonHostAddress) {
    WindowsAdapterLayer layer;
    // An arbitrary marker: a refused Add must leave the caller's context untouched, so 99 has to
    // survive every row.
    uint32_t context = 99;
    struct Case {
        const char* address;
        const char* mask;
    };
    // The first row pairs a usable address with a mask whose ones are not contiguous. The others
    // have proper masks but a loopback, a multicast and an unspecified address, none of which can
    // be assigned to a host.
    const Case cases[] = {
        {"192.0.2.7", "255.0.255.0"},
        {"127.0.0.9", "255.0.0.0"},
        {"224.0.0.1", "255.255.255.0"},
        {"0.0.0.0", "255.255.255.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layer.Add(1, HostAddressManager::ParseIPv4(c.address),
                            HostAddressManager::ParseIPv4(c.mask), context),
                  kInvalidParameter)
            << c.address << "/" << c.mask;
        EXPECT_EQ(context, 99u) << c.address;
    }
}

// An adapter index that nothing holds: the system refuses the address on any
// Windows (Wine refuses every address), so the run changes nothing.
uint32_t UnusedIndex() {
    WindowsAdapterLayer layer;
    std::vector<AdapterInfo> adapters;
    EXPECT_EQ(layer.List(adapters), 0);
    uint32_t highest = 0;
    for (const AdapterInfo& adapter : adapters) highest = std::max(highest, adapter.ifIndex);
    // The gap leaves room for adapters that appear after the listing; a highest index of 23 gives
    // 1023.
    return highest + 1000;
}

TEST(WindowsAdapterLayerTest, RefusedAddAndRemoveThrowWithTheSystemNumberAndLogNothing) {
    const uint32_t ifIndex = UnusedIndex();
    // The refusal numbers are taken from the layer itself instead of being written down, because
    // they may differ between systems. The manager must then report the same numbers for the same
    // arguments.
    WindowsAdapterLayer probe;
    uint32_t unused = 0;
    const int addError = probe.Add(ifIndex, HostAddressManager::ParseIPv4("192.0.2.7"),
                                   HostAddressManager::ParseIPv4("255.255.255.0"), unused);
    // Zero would mean that the address was really added, so the test stops here instead of going
    // on to the manager.
    ASSERT_NE(addError, 0);
    const int removeError = probe.Remove(0x7FFF1234u);
    ASSERT_NE(removeError, 0);

    // Starts after the probe calls and before the manager exists, so the emptiness checks at the
    // end cover the manager's whole life up to then.
    test::LogCapture log;
    HostAddressManager manager(std::make_unique<WindowsAdapterLayer>());
    try {
        manager.AddHostAddress(ifIndex, "192.0.2.7", "255.255.255.0");
        // Reached only if the call returns normally; without it, a missing exception would go
        // unnoticed.
        ADD_FAILURE() << "the add was not refused";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "添加IP地址失败，错误代码: " + std::to_string(addError));
    }
    try {
        manager.RemoveHostAddress(0x7FFF1234u);
        ADD_FAILURE() << "the remove was not refused";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "删除IP地址失败，错误代码: " + std::to_string(removeError));
    }
    // The exception is the sole report of a refusal; the manager must not write it to either
    // stream as well.
    EXPECT_TRUE(log.Out().empty());
    EXPECT_TRUE(log.Err().empty());
}

}  // namespace
}  // namespace sevrin
