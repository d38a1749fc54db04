/*
 * Runs the Windows address layer against the machine's real adapter list, both bare and under
 * HostAddressManager, using only adds and removals that are refused, so the network settings stay
 * as they are. What the layer remembers goes through a state file in a temporary folder, and a
 * test plays an earlier run by writing a record there before it builds a layer on the same path.
 * Where the system's refusal number varies, a bare layer is asked for it first, and the manager's
 * exception or log line is then compared with that number. The fixture tests build their records
 * around the adapter that holds 127.0.0.1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/WideText.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "hostnet/AddressStateFile.h"
#include "hostnet/HostAddressManager.h"
#include "hostnet/RecordedAddressLayer.h"
#include "hostnet/win32/WindowsAddressSystem.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

constexpr unsigned long kEthernet = 6;   // IF_TYPE_ETHERNET_CSMACD
constexpr unsigned long kLoopback = 24;  // IF_TYPE_SOFTWARE_LOOPBACK
constexpr unsigned long kWireless = 71;  // IF_TYPE_IEEE80211
constexpr int kInvalidParameter = 87;    // ERROR_INVALID_PARAMETER
constexpr int kNotFound = 1168;          // ERROR_NOT_FOUND
// A context number that no address holds: the system refuses to delete by
// it on any Windows, and Wine refuses every deletion.
constexpr uint32_t kNoSuchContext = 0x7FFF1234u;

namespace fs = std::filesystem;

// A state file of the test's own, never the user's.
class StateFolder {
public:
    // EXPECT and not ASSERT: a fatal assertion returns from the enclosing function, which
    // googletest does not allow in a constructor.
    StateFolder() { EXPECT_FALSE(m_folder.Path().empty()); }
    // Only builds the name. Nothing creates the file here, so fs::exists on it later tells whether
    // a record is on disk.
    std::string Path() const { return (fs::path(m_folder.Path()) / "host-address.json").string(); }

private:
    test::TempFolder m_folder{"sevrin-winstate-"};
};

// The layer the bridge runs on Windows, with the test's own state file.
std::unique_ptr<RecordedAddressLayer> WindowsLayer(const std::string& statePath) {
    // Calling this again with the same path plays a later run, which learns of the earlier one
    // through the file.
    return std::make_unique<RecordedAddressLayer>(std::make_unique<WindowsAddressSystem>(),
                                                  statePath);
}

struct WiredCase {
    const char* what;
    unsigned long ifType;
    const wchar_t* description;
    const wchar_t* friendlyName;
    bool wired;
};

TEST(WindowsAdapterLayerTest, WiredMeansEthernetThatNoHypervisorNames) {
    // The Ethernet type is needed but not enough: the VMnet1 row has type 6 and still expects
    // false. Either text can rule an adapter out, as in the row where only the lower-case
    // connection name gives it away. Empty texts name no hypervisor, so there the type alone
    // decides.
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
        EXPECT_EQ(WindowsAddressSystem::IsWired(c.ifType, c.description, c.friendlyName), c.wired)
            << c.what;
    }
}

TEST(WindowsAdapterLayerTest, ListReportsTheLoopbackAdapterWithItsPrefix) {
    const StateFolder state;
    auto layer = WindowsLayer(state.Path());
    std::vector<AdapterInfo> adapters(1);  // stale content must go
    adapters[0].ifIndex = 12345;
    ASSERT_EQ(layer->List(adapters), 0);
    ASSERT_FALSE(adapters.empty());
    EXPECT_TRUE(std::none_of(adapters.begin(), adapters.end(),
                             [](const AdapterInfo& a) { return a.ifIndex == 12345; }));

    // Points into adapters, so the vector must not be changed while this is in use.
    const AdapterInfo* loopback = nullptr;
    for (const AdapterInfo& adapter : adapters) {
        for (const AdapterAddress& address : adapter.addresses) {
            if (address.ip == "127.0.0.1") loopback = &adapter;
        }
    }
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(loopback, nullptr) << "no adapter holds 127.0.0.1";
    EXPECT_NE(loopback->ifIndex, 0u);
    EXPECT_FALSE(loopback->wired);
    EXPECT_FALSE(loopback->friendlyName.empty());
    // Cannot come back as end(): the loop above chose this adapter because it holds the same
    // address.
    const auto address = std::find_if(loopback->addresses.begin(), loopback->addresses.end(),
                                      [](const AdapterAddress& a) { return a.ip == "127.0.0.1"; });
    EXPECT_EQ(address->mask, "255.0.0.0");
    // This test has written no record, so nothing may be marked as ours.
    EXPECT_FALSE(address->markedOurs);
    EXPECT_TRUE(address->usable);
    EXPECT_EQ(static_cast<int>(loopback->kind), static_cast<int>(AdapterKind::Loopback));
    EXPECT_FALSE(loopback->physical);
    EXPECT_FALSE(loopback->systemName.empty());
}

TEST(WindowsAdapterLayerTest, AddRefusesAMaskWithAHoleOrANonHostAddress) {
    const StateFolder state;
    auto layer = WindowsLayer(state.Path());
    // 99 is a sentinel: a refused Add must leave the output argument as it was.
    uint32_t context = 99;
    struct Case {
        const char* address;
        const char* mask;
    };
    // The first row pairs an ordinary address with a mask whose one bits are not contiguous (8
    // ones, 8 zeros, 8 ones, 8 zeros), so it has no prefix length. The other rows have proper
    // masks but addresses that cannot be given to a host: loopback, multicast and the unspecified
    // address.
    const Case cases[] = {
        {"192.0.2.7", "255.0.255.0"},
        {"127.0.0.9", "255.0.0.0"},
        {"224.0.0.1", "255.255.255.0"},
        {"0.0.0.0", "255.255.255.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layer->Add(1, HostAddressManager::ParseIPv4(c.address),
                             HostAddressManager::ParseIPv4(c.mask), context),
                  kInvalidParameter)
            << c.address << "/" << c.mask;
        EXPECT_EQ(context, 99u) << c.address;
    }
    // A refused add must not leave a record that a later run would take for a leftover.
    EXPECT_FALSE(fs::exists(state.Path()));
}

// An adapter index that nothing holds: the system refuses the address on any
// Windows (Wine refuses every address), so the run changes nothing.
uint32_t UnusedIndex() {
    const StateFolder state;
    auto layer = WindowsLayer(state.Path());
    std::vector<AdapterInfo> adapters;
    // Not ASSERT, since this function returns a value and a fatal assertion needs a void one.
    EXPECT_EQ(layer->List(adapters), 0);
    uint32_t highest = 0;
    // A highest index of 23 gives 1023 as the result; an empty list gives 1000.
    for (const AdapterInfo& adapter : adapters) highest = std::max(highest, adapter.ifIndex);
    return highest + 1000;
}

// The refusal numbers are not written into the test because Windows and Wine answer differently.
// The probe layer gets them first, and the manager must then carry the same numbers in its
// exceptions.
TEST(WindowsAdapterLayerTest, RefusedAddAndRemoveThrowWithTheSystemNumberAndLogNothing) {
    const uint32_t ifIndex = UnusedIndex();
    const StateFolder state;
    auto probe = WindowsLayer(state.Path());
    uint32_t unused = 0;
    const int addError = probe->Add(ifIndex, HostAddressManager::ParseIPv4("192.0.2.7"),
                                    HostAddressManager::ParseIPv4("255.255.255.0"), unused);
    ASSERT_NE(addError, 0);
    EXPECT_FALSE(fs::exists(state.Path())) << "a refused add was recorded";
    const int removeError = probe->Remove(kNoSuchContext);
    ASSERT_NE(removeError, 0);

    // Capturing starts after the probing, so only what the manager does is counted.
    test::LogCapture log;
    HostAddressManager manager(WindowsLayer(state.Path()));
    try {
        manager.AddHostAddress(ifIndex, "192.0.2.7", "255.255.255.0");
        // Reached only when nothing was thrown. It records the failure without leaving the test,
        // so the removal below is still tried.
        ADD_FAILURE() << "the add was not refused";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "添加IP地址失败，错误代码: " + platform::ErrorNumberText(addError));
    }
    try {
        manager.RemoveHostAddress(kNoSuchContext);
        ADD_FAILURE() << "the remove was not refused";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "删除IP地址失败，错误代码: " + platform::ErrorNumberText(removeError));
    }
    // The exception is the only report of a refusal; a log line as well would tell it twice.
    EXPECT_TRUE(log.Out().empty());
    EXPECT_TRUE(log.Err().empty());
}

// The adapter holding 127.0.0.1, which every Windows and Wine list; real
// addresses are needed because List marks only what the system reports.
const AdapterInfo* LoopbackIn(const std::vector<AdapterInfo>& adapters) {
    // The result points into the caller's vector and is valid only while that vector is unchanged;
    // null means that no adapter holds the address.
    for (const AdapterInfo& adapter : adapters) {
        for (const AdapterAddress& address : adapter.addresses) {
            if (address.ip == "127.0.0.1") return &adapter;
        }
    }
    return nullptr;
}

std::vector<std::string> MarkedAddresses(const std::vector<AdapterInfo>& adapters) {
    std::vector<std::string> marked;
    for (const AdapterInfo& adapter : adapters) {
        for (const AdapterAddress& address : adapter.addresses) {
            if (address.markedOurs)
                marked.push_back(std::to_string(adapter.ifIndex) + " " + address.ip);
        }
    }
    return marked;
}

// SetUp lists the adapters while there is no state file yet and keeps the loopback adapter. Record
// then writes what an earlier run would have left for that adapter, and the tests build their
// layers on the same path.
class WindowsStateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto layer = WindowsLayer(m_state.Path());
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on
        // m_loopback being filled.
        ASSERT_EQ(layer->List(m_adapters), 0);
        const AdapterInfo* loopback = LoopbackIn(m_adapters);
        ASSERT_NE(loopback, nullptr) << "no adapter holds 127.0.0.1";
        m_loopback = *loopback;
    }

    // The default context belongs to no address, so a removal by it is refused and the real
    // loopback address stays in place.
    void Record(const std::string& ip, uint32_t context = kNoSuchContext) {
        ASSERT_TRUE(AddressStateFile(m_state.Path())
                        .Save(AddedAddressRecord{m_loopback.ifIndex, ip, "255.0.0.0", context}));
    }

    StateFolder m_state;
    std::vector<AdapterInfo> m_adapters;
    AdapterInfo m_loopback;
};

TEST_F(WindowsStateFileTest, ListMarksTheListedAddressTheStateFileNamesAndNothingElse) {
    Record("127.0.0.1");
    auto layer = WindowsLayer(m_state.Path());
    std::vector<AdapterInfo> adapters;
    test::LogCapture log;
    ASSERT_EQ(layer->List(adapters), 0);
    EXPECT_EQ(MarkedAddresses(adapters),
              std::vector<std::string>{std::to_string(m_loopback.ifIndex) + " 127.0.0.1"});
    // The address is still on the adapter, so listing must keep its record; compare the test below
    // where the address is gone.
    EXPECT_TRUE(fs::exists(m_state.Path()));
    EXPECT_TRUE(log.Err().empty());
}

TEST_F(WindowsStateFileTest, ForgettingAnAddressThatWentAwayDropsOnlyItsOwnRecord) {
    Record("127.0.0.1", 41);
    auto layer = WindowsLayer(m_state.Path());
    // The saved context is 41, so 40 matches nothing and the file must survive.
    layer->Forget(40);
    EXPECT_TRUE(fs::exists(m_state.Path())) << "another context's record went";
    layer->Forget(41);
    EXPECT_FALSE(fs::exists(m_state.Path()));
}

// List checks the record against what the system reports. A record whose address is no longer
// there marks nothing, and the same call deletes the file.
TEST_F(WindowsStateFileTest, ListDropsAStateFileWhoseAddressIsGone) {
    Record("127.0.0.77");  // not on the loopback adapter's list
    auto layer = WindowsLayer(m_state.Path());
    std::vector<AdapterInfo> adapters;
    ASSERT_EQ(layer->List(adapters), 0);
    EXPECT_TRUE(MarkedAddresses(adapters).empty());
    EXPECT_FALSE(fs::exists(m_state.Path()));
}

TEST_F(WindowsStateFileTest, ARefusedRemovalOfTheLeftoverGivesOneLineAndKeepsTheRecord) {
    // What the system answers to a deletion by the saved context (Wine: 50).
    const StateFolder elsewhere;
    // Asked through a layer with a state folder of its own, so the probe cannot touch the record
    // under test.
    const int refusal = WindowsLayer(elsewhere.Path())->Remove(kNoSuchContext);
    ASSERT_NE(refusal, 0);
    Record("127.0.0.1");

    HostAddressManager manager(WindowsLayer(m_state.Path()));
    // Started before ListAdapters, so the single line expected below covers the listing as well as
    // the removal.
    test::LogCapture log;
    std::vector<AdapterInfo> adapters = manager.ListAdapters();
    manager.RemoveLeftoverAddresses(adapters);
    EXPECT_EQ(log.Err(),
              std::vector<std::string>{
                  "could not remove the temporary address 127.0.0.1/8 left on " +
                  WideToUtf8(m_loopback.friendlyName) +
                  " by an earlier run, error code: " + platform::ErrorNumberText(refusal)});
    EXPECT_TRUE(log.Out().empty());
    // After the refusal the address is still there, so it stays marked and recorded, and a later
    // run can find it again.
    EXPECT_EQ(MarkedAddresses(adapters),
              std::vector<std::string>{std::to_string(m_loopback.ifIndex) + " 127.0.0.1"});
    EXPECT_TRUE(fs::exists(m_state.Path()));

    // Removing by the context itself is refused the same way and keeps it too.
    EXPECT_EQ(WindowsLayer(m_state.Path())->Remove(kNoSuchContext), refusal);
    EXPECT_TRUE(fs::exists(m_state.Path()));
}

TEST_F(WindowsStateFileTest, AnAddressTheStateFileDoesNotNameIsNotRemoved) {
    Record("127.0.0.1");
    auto layer = WindowsLayer(m_state.Path());
    const uint32_t loopback = HostAddressManager::ParseIPv4("127.0.0.1");
    const uint32_t mask = HostAddressManager::ParseIPv4("255.0.0.0");
    // RemoveAddress needs a record that matches both adapter and address. Here the address is
    // right and the index wrong; the next call has the index right and the address wrong.
    EXPECT_EQ(layer->RemoveAddress(m_loopback.ifIndex + 1000, loopback, mask), kNotFound);
    EXPECT_EQ(
        layer->RemoveAddress(m_loopback.ifIndex, HostAddressManager::ParseIPv4("127.0.0.2"), mask),
        kNotFound);
    EXPECT_TRUE(fs::exists(m_state.Path()));

    // Without a record, even an address the adapter really holds gets the not-found answer.
    const StateFolder empty;
    EXPECT_EQ(WindowsLayer(empty.Path())->RemoveAddress(m_loopback.ifIndex, loopback, mask),
              kNotFound);
}

}  // namespace
}  // namespace sevrin
