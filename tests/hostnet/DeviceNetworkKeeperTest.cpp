/*
 * Runs the device network keeper on a fabricated adapter list and checks the state it reports, the
 * addresses it adds and removes, and the lines it logs. A test fills the shared state, starts the
 * keeper, alters the list through Change, which also calls the watcher, and polls until the
 * expected result shows. Contexts are handed out from 7 upwards and a refused add uses none up, so
 * the number in an expectation tells which add it belongs to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "hostnet/DeviceNetworkKeeper.h"
#include "hostnet/FakeAdapterLayer.h"
#include "platform/Privileges.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using State = DeviceNetworkStatus::State;
using test::FakeAdapterState;
using test::MakeAdapter;

// Much shorter than the default poll interval of 60 s in StartKeeper, so with that default a
// change seen within this wait came through the notification and not through the timer.
constexpr auto kWait = 10s;
const uint32_t kOurs = HostAddressManager::ParseIPv4("192.9.200.2");

// The keeper on a fabricated adapter layer that tells of every change.
struct KeeperFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the keeper goes first, while the log, the manager
    // and the state it works on still exist. The state must also come before the manager, whose
    // initializer hands it to the layer.
    std::shared_ptr<FakeAdapterState> state = std::make_shared<FakeAdapterState>();
    HostAddressManager manager{std::make_unique<test::FakeAdapterLayer>(state)};
    test::LogCapture log;
    std::unique_ptr<DeviceNetworkKeeper> keeper;

    // Start is expected to have finished a first look when it returns, since tests check the state
    // right after this call without waiting. The assignment builds the new keeper before it
    // destroys an old one, so a test that starts a second keeper resets the first beforehand.
    void StartKeeper(bool mayChange, int pollMs = 60000, const std::string& adapter = {}) {
        DeviceNetworkOptions options;
        options.mayChange = mayChange;
        options.pollMs = pollMs;
        options.adapter = adapter;
        keeper = std::make_unique<DeviceNetworkKeeper>(manager, options);
        keeper->Start();
    }
    bool WaitForState(State wanted) {
        return test::PollUntil([&] { return keeper->Status().state == wanted; }, kWait);
    }
    // Goes through Read for the lock, because the keeper may be appending to adds while a test
    // polls this count.
    std::size_t Adds() const {
        return state->Read<std::size_t>([](const FakeAdapterState& s) { return s.adds.size(); });
    }
    // With the start position 0, rfind can match only at the beginning of the line, so this is a
    // prefix test; its bool result adds 0 or 1.
    std::size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
        std::size_t n = 0;
        for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(KeeperFixture, FollowsALateAdapterAndALostAddressAndRemovesItAtTheStop) {
    state->adapters = {MakeAdapter(2, L"Wi-Fi", false, true, {"192.168.1.5/24"})};
    StartKeeper(true);
    EXPECT_EQ(keeper->Status().state, State::NoAdapter);
    EXPECT_EQ(log.CountErr("没有找到合适的网络适配器"), 1u);
    EXPECT_EQ(log.CountErr("Device network: No address in 192.9.200.0/24: no wired network "
                           "adapter for 192.9.200.2"),
              1u);

    // The cable is plugged in, the link comes a moment later.
    state->Change([](FakeAdapterState& s) {
        // A wired adapter that is down is already chosen and named in the status, but gets no
        // address until its link is up.
        s.adapters.push_back(MakeAdapter(5, L"Ethernet", true, false));
    });
    ASSERT_TRUE(WaitForState(State::WaitingForLink));
    EXPECT_EQ(keeper->Status().adapter, "Ethernet");
    state->Change([](FakeAdapterState& s) { s.Find(5)->connected = s.Find(5)->enabled = true; });
    ASSERT_TRUE(WaitForState(State::Added));
    EXPECT_EQ(keeper->Status().Describe(), "192.9.200.2 on Ethernet (temporary, added by Sevrin)");
    ASSERT_EQ(Adds(), 1u);
    EXPECT_EQ(state->adds[0].ifIndex, 5u);
    EXPECT_EQ(keeper->AddedContext(), 7);

    // Someone takes it away: it is forgotten, then added again.
    state->Change([](FakeAdapterState& s) {
        // Drop takes no lock of its own, as Change already holds the mutex; calling Read or Change
        // in here would lock it twice. Clearing added as well leaves the layer with no record of
        // context 7.
        s.Drop(5, kOurs);
        s.added.clear();
    });
    ASSERT_TRUE(test::PollUntil([&] { return Adds() == 2; }, kWait));
    // The layer records the add before it returns the context, so a count of 2 does not yet mean
    // that the keeper holds the 8; that needs a wait of its own.
    ASSERT_TRUE(test::PollUntil([&] { return keeper->AddedContext() == 8; }, kWait));
    EXPECT_EQ(state->Read<std::vector<uint32_t>>(
                  [](const FakeAdapterState& s) { return s.forgotten; }),
              std::vector<uint32_t>{7});
    EXPECT_EQ(log.CountErr("Device network: 192.9.200.2 was removed by someone else; adding it "
                           "again"),
              1u);
    EXPECT_EQ(log.CountOut("索引编号5 成功添加临时IP地址: 192.9.200.2 上下文标识符: 8 (用于删除操作)"),
              1u);

    // Nothing changes: nothing is said or done again.
    const std::size_t lines = log.All().size();
    // An empty change still calls the watcher, so the keeper is woken although the list is the
    // same.
    for (int i = 0; i < 3; ++i) state->Change([](FakeAdapterState&) {});
    ASSERT_TRUE(test::PollUntil(
        [&] { return state->Read<int>([](const FakeAdapterState& s) { return s.listCalls; }) >= 5; },
        kWait));
    keeper->Stop();
    // Context 7 is missing here because its address had already vanished: it was passed to Forget,
    // and a removal is asked for only where the address is still held.
    EXPECT_EQ(state->removes, std::vector<uint32_t>{8});
    EXPECT_EQ(Adds(), 2u);
    const std::vector<std::string> all = log.All();
    ASSERT_EQ(all.size(), lines + 1) << all.back();
    EXPECT_EQ(all.back(), "成功删除IP地址 (上下文: 8)");
    // The address was added twice, yet one line is expected: the loss and the second add have
    // their own messages, and the state itself ended up as it was.
    EXPECT_EQ(CountStarting(log.Out(), "Device network: 192.9.200.2 on Ethernet"), 1u)
        << "the state was told again although it had not changed";
    EXPECT_TRUE(state->Find(5)->addresses.empty());
}

TEST_F(KeeperFixture, PollsWhenTheSystemTellsOfNoChange) {
    // Watch now returns false and stores no callback, so Change reaches nobody and the 20 ms poll
    // is the one way for the keeper to see the link.
    state->notifies = false;
    state->adapters = {MakeAdapter(5, L"Ethernet", true, false)};
    StartKeeper(true, 20);
    EXPECT_EQ(keeper->Status().state, State::WaitingForLink);
    state->Change([](FakeAdapterState& s) { s.Find(5)->connected = s.Find(5)->enabled = true; });
    ASSERT_TRUE(WaitForState(State::Added));
    keeper->Stop();
    EXPECT_EQ(state->removes, std::vector<uint32_t>{7});
    // The stop must still reach the layer: it also ends an add's wait.
    EXPECT_GE(state->stopWatchingCalls, 1);
}

TEST_F(KeeperFixture, WithoutTheRightItOnlyLooksAndSaysOnceWhatItNeeds) {
    // Wired and up, so the missing right is the one thing that stops the add.
    state->adapters = {MakeAdapter(5, L"Ethernet", true, true, {"10.0.0.3/8"})};
    StartKeeper(false);
    EXPECT_EQ(keeper->Status().state, State::NeedsRight);
    const std::string line = "Device network: No address in 192.9.200.0/24: needs " +
                             platform::AddressRightName() + " to add 192.9.200.2; " +
                             platform::AddressRightHint();
    EXPECT_EQ(log.All(), std::vector<std::string>{"E: " + line}) << "no adapter table";
    // No wait is needed: a line repeated for these changes would show in the exact comparison of
    // the whole log after the stop.
    for (int i = 0; i < 3; ++i) state->Change([](FakeAdapterState&) {});
    // Wi-Fi joins the device's network: found, and said once.
    state->Change([](FakeAdapterState& s) {
        s.adapters.push_back(MakeAdapter(9, L"Wi-Fi", false, true, {"192.9.200.77/24"}));
    });
    ASSERT_TRUE(WaitForState(State::Present));
    keeper->Stop();
    EXPECT_EQ(log.All(), (std::vector<std::string>{"E: " + line,
                                                   "Device network: 192.9.200.77 on Wi-Fi"}));
    EXPECT_TRUE(state->adds.empty());
    EXPECT_TRUE(state->removes.empty());
}

TEST_F(KeeperFixture, WhatTheStartFindsAndWhatItSays) {
    AdapterInfo tentative = MakeAdapter(4, L"Ethernet 2", true, true, {"192.9.200.9/24"});
    // MakeAdapter has no way to mark an address as unusable, so the flag is cleared by hand.
    tentative.addresses[0].usable = false;
    struct Case {
        const char* what;
        std::vector<AdapterInfo> adapters;
        bool mayChange;
        int addError;
        State state;
        std::string adapter;
        std::vector<std::string> lines;  // after the table, if any
    };
    // The layer's state lives on through all cases, its next context included. The 7 holds because
    // the tentative case is the only one whose add succeeds; another successful add placed before
    // it would shift the number.
    const Case cases[] = {
        {"Wi-Fi on the subnet counts", {MakeAdapter(2, L"Wi-Fi", false, true, {"192.9.200.7/24"}),
          MakeAdapter(3, L"Ethernet", true, true)}, true, 0, State::Present, "Wi-Fi",
         {"匹配: 192.9.200.7 在预设网段内 ", "Device network: 192.9.200.7 on Wi-Fi"}},
        {"without the right, nothing is said when all is well",
         {MakeAdapter(2, L"Ethernet", true, true, {"192.9.200.7/24"})}, false, 0, State::Present,
         "Ethernet", {}},
        {"a tentative address does not count", {tentative}, true, 0, State::Added, "Ethernet 2",
         {"索引编号4 成功添加临时IP地址: 192.9.200.2 上下文标识符: 7 (用于删除操作)",
          "Device network: 192.9.200.2 on Ethernet 2 (temporary, added by Sevrin)"}},
        {"the system refuses", {MakeAdapter(3, L"Ethernet", true, true)}, true, 5,
         State::AddFailed, "Ethernet",
         {"E: 添加IP地址失败，错误代码: " + platform::ErrorNumberText(5),
          "E: Device network: Could not add 192.9.200.2 to Ethernet: " +
              platform::SocketErrorText(5) + " (error 5)"}},
        {"another device answers for the address", {MakeAdapter(3, L"Ethernet", true, true)},
         true, IAdapterLayer::kAddressConflict, State::Conflict, "Ethernet",
         {"E: Device network: 192.9.200.2 is in use by another device on Ethernet: give this PC "
          "its own \"ip\" in ipCfg.json"}},
    };
    for (const Case& c : cases) {
        state->adapters = c.adapters;
        state->addError = c.addError;
        log.Clear();
        StartKeeper(c.mayChange);
        EXPECT_EQ(keeper->Status().state, c.state) << c.what;
        EXPECT_EQ(keeper->Status().adapter, c.adapter) << c.what;
        std::vector<std::string> all = log.All();
        // The table holds three such rules. Searching from the back finds the closing one, and
        // base() points just past it, so the erase drops the table with all before it. Without a
        // table the lines stay as they are.
        const auto rule = std::find(all.rbegin(), all.rend(), std::string(40, '-'));
        if (rule != all.rend()) all.erase(all.begin(), rule.base());
        EXPECT_EQ(all, c.lines) << c.what;
        // The keeper must be gone before the next case writes to the state without the lock.
        keeper.reset();
    }
}

TEST_F(KeeperFixture, ANamedAdapterIsUsedAndAnUnknownNameIsToldOnce) {
    // Both adapters are fit and Ethernet comes first, so getting USB LAN shows that the configured
    // name decided.
    state->adapters = {MakeAdapter(2, L"Ethernet", true, true),
                       MakeAdapter(3, L"USB LAN", true, true)};
    StartKeeper(true, 60000, "USB LAN");
    EXPECT_EQ(keeper->Status().adapter, "USB LAN");
    keeper.reset();
    log.Clear();
    StartKeeper(true, 60000, "Ethernet 9");
    EXPECT_EQ(keeper->Status().adapter, "Ethernet");
    state->Change([](FakeAdapterState& s) {
        s.Drop(2, kOurs);
        s.added.clear();
    });
    // The count runs on over both keepers: one add by the first, one by the second at its start,
    // and the third after the drop. The adapter is thus chosen again, and the unknown name must
    // still be told just once.
    ASSERT_TRUE(test::PollUntil([&] { return Adds() == 3; }, kWait));
    keeper.reset();
    EXPECT_EQ(log.CountErr("ipCfg.json names the adapter \"Ethernet 9\", which this PC does not "
                           "have: choosing one as usual"),
              1u);
}

TEST_F(KeeperFixture, AFailedAddIsNotRetriedAtEveryLookButAfterItsPause) {
    state->adapters = {MakeAdapter(3, L"Ethernet", true, true)};
    state->addError = 1;
    StartKeeper(true, 10);
    // More than ten looks with a single add show that the pause after a failure, and not the poll
    // interval, governs the next attempt.
    ASSERT_TRUE(test::PollUntil(
        [&] { return state->Read<int>([](const FakeAdapterState& s) { return s.listCalls; }) > 10; },
        kWait));
    EXPECT_EQ(Adds(), 1u);
    keeper.reset();
    log.Clear();

    // Built by hand because StartKeeper does not set retryAfterFailureMs; with 0 a failed add may
    // be tried again at the next look.
    DeviceNetworkOptions options;
    options.mayChange = true;
    options.pollMs = 10;
    options.retryAfterFailureMs = 0;
    keeper = std::make_unique<DeviceNetworkKeeper>(manager, options);
    keeper->Start();
    state->Change([](FakeAdapterState& s) { s.addError = 0; });
    ASSERT_TRUE(WaitForState(State::Added));
    // The error is lifted only after Start, so at least one add has failed; however many more
    // failed before that, the line may appear once.
    EXPECT_EQ(CountStarting(log.Err(), "Device network: Could not add"), 1u);
}

}  // namespace
}  // namespace sevrin
