/*
 * Drives RecordedAddressLayer against a scripted fake of the system and a state file in a
 * temporary folder. The layer owns the fake, but the fake and the test share one FakeSystemState,
 * so a test sets the answers before a call and reads the polls and deletions after it. What the
 * layer wrote is read back through a new AddressStateFile, so the checks see the file and not the
 * layer's memory. The table tests run in a fixed order for each case: remove the file, replace the
 * shared state, then build the layer, which binds to the state current at that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "fixtures/TempFolder.h"
#include "hostnet/AddressStateFile.h"
#include "hostnet/HostAddressManager.h"
#include "hostnet/RecordedAddressLayer.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kIf = 12;
constexpr int kNotFound = 4242;  // the fake system's "no such address"
// Differs from kNotFound, so a removal case can tell a refusal passed on from the system from
// "nothing recorded for this address".
constexpr int kRefused = 50;
constexpr int kLongWaitMs = 600000;  // a case that ends by the state, never by the clock

uint32_t Ip(const char* text) {
    return HostAddressManager::ParseIPv4(text);
}

// Scripted answers of the system, shared with the test after the layer owns
// the fake.
struct FakeSystemState {
    std::mutex mutex;
    std::vector<SystemAdapter> adapters;
    // A nonzero error is handed back unchanged by the matching fake call; zero lets that call
    // succeed.
    int listError = 0;
    int addError = 0;
    int deleteError = 0;
    // The first successful add gets 7, the number the add cases expect in the record and in the
    // deletions.
    uint32_t nextContext = 7;
    // Answered in turn; the last one repeats.
    std::vector<DadState> dadScript{DadState::Preferred};
    // Called with the poll's number (from 1), outside the lock.
    std::function<void(int)> onDadPoll;
    // What Watch() answers.
    bool notifies = true;

    // From here on the fake writes and the test reads.
    int dadPolls = 0;
    std::vector<uint32_t> deletes;
    int stops = 0;

    // Takes the lock because a test may ask while another thread is still inside an add.
    int Polls() {
        std::lock_guard<std::mutex> lock(mutex);
        return dadPolls;
    }
};

class FakeAddressSystem : public IAddressSystem {
public:
    explicit FakeAddressSystem(std::shared_ptr<FakeSystemState> state) : m_s(std::move(state)) {}

    // On an error the caller's vector is left as it was, so whoever wants it empty after a failure
    // has to clear it.
    int ListAdapters(std::vector<SystemAdapter>& adapters) override {
        std::lock_guard<std::mutex> lock(m_s->mutex);
        if (m_s->listError != 0) return m_s->listError;
        adapters = m_s->adapters;
        return 0;
    }
    // A refused add neither writes the context nor uses up a number.
    int AddAddress(uint32_t, uint32_t, uint32_t, uint32_t& context) override {
        std::lock_guard<std::mutex> lock(m_s->mutex);
        if (m_s->addError != 0) return m_s->addError;
        context = m_s->nextContext++;
        return 0;
    }
    // Notes the context before answering, so a refused deletion still shows up in the list of
    // attempts.
    int DeleteAddress(uint32_t context) override {
        std::lock_guard<std::mutex> lock(m_s->mutex);
        m_s->deletes.push_back(context);
        return m_s->deleteError;
    }
    // Picks the answer by the poll's number: with a script of two, poll 1 reads index 0, poll 2
    // index 1, and poll 3 gives min(3, 2) - 1 = 1 again. The script must hold at least one state,
    // since with none the subtraction would wrap around. The hook is copied under the lock and run
    // after it is released, because a hook that came back into this fake would otherwise lock the
    // same mutex twice on one thread.
    DadState AddressDadState(uint32_t, uint32_t) override {
        DadState state;
        int poll;
        std::function<void(int)> hook;
        {
            std::lock_guard<std::mutex> lock(m_s->mutex);
            poll = ++m_s->dadPolls;
            const std::size_t at = std::min<std::size_t>(poll, m_s->dadScript.size()) - 1;
            state = m_s->dadScript[at];
            hook = m_s->onDadPoll;
        }
        if (hook) hook(poll);
        return state;
    }
    int NotFoundError() const override { return kNotFound; }
    // Drops the callback, so no change is ever announced; only the returned answer matters to the
    // tests.
    bool Watch(std::function<void()>) override {
        std::lock_guard<std::mutex> lock(m_s->mutex);
        return m_s->notifies;
    }
    void StopWatching() override {
        std::lock_guard<std::mutex> lock(m_s->mutex);
        ++m_s->stops;
    }

private:
    std::shared_ptr<FakeSystemState> m_s;
};

class RecordedAddressLayerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running with a state path that lies outside a
    // temporary folder.
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }

    // Options are given as the longest wait for duplicate detection, then the pause between polls,
    // both in milliseconds. The fake takes the m_system of this moment, so a test that replaces
    // m_system must do so before calling this.
    std::unique_ptr<RecordedAddressLayer> MakeLayer(RecordedAddressLayer::Options options = {}) {
        return std::make_unique<RecordedAddressLayer>(std::make_unique<FakeAddressSystem>(m_system),
                                                      m_statePath, options);
    }
    // Empty when no record can be loaded, which the tests read as "nothing recorded".
    std::optional<AddedAddressRecord> Record() const {
        return AddressStateFile(m_statePath).Load();
    }
    // Plants a record as an earlier run would have left it; call it before the layer under test is
    // used.
    void Save(uint32_t ifIndex, const char* ip, uint32_t context) const {
        ASSERT_TRUE(AddressStateFile(m_statePath)
                        .Save(AddedAddressRecord{ifIndex, ip, "255.255.255.0", context}));
    }

    // Must stay above m_statePath, whose initializer reads the folder's path; members are
    // initialized in the order they are declared.
    test::TempFolder m_folder{"sevrin-recorded-"};
    std::string m_statePath = (fs::path(m_folder.Path()) / "host-address.json").string();
    std::shared_ptr<FakeSystemState> m_system = std::make_shared<FakeSystemState>();
};

// One scripted add and what must be left afterwards. The poll count is exact, so it also catches a
// layer that looks once too often or gives up too early.
struct AddCase {
    const char* what;
    int addError;
    int deleteError;
    std::vector<DadState> dad;
    int dadWaitMs;
    int interruptAtPoll;  // 0: never
    int result;
    std::vector<uint32_t> deletes;
    bool recordAfter;
    int polls;
};

TEST_F(RecordedAddressLayerTest, AddRecordsFirstThenWaitsForDuplicateDetection) {
    using D = DadState;
    const int conflict = IAdapterLayer::kAddressConflict;
    // With a wait of 0 the layer still looks once and keeps the address, though a second look
    // would have found it preferred. In the interrupted case the script turns preferred only at
    // poll 5, so a count of 2 shows that the stop ended the wait. Where the deletion of a
    // duplicate is refused, the record has to stay, because the address is still on the adapter.
    const AddCase cases[] = {
        {"preferred at once", 0, 0, {D::Preferred}, kLongWaitMs, 0, 0, {}, true, 1},
        {"no state at all (Wine)", 0, 0, {D::Unknown}, kLongWaitMs, 0, 0, {}, true, 1},
        {"tentative, then preferred",
         0,
         0,
         {D::Tentative, D::Tentative, D::Preferred},
         kLongWaitMs,
         0,
         0,
         {},
         true,
         3},
        {"refused with its number", 1232, 0, {D::Preferred}, kLongWaitMs, 0, 1232, {}, false, 0},
        {"duplicate: taken off and no longer recorded",
         0,
         0,
         {D::Tentative, D::Duplicate},
         kLongWaitMs,
         0,
         conflict,
         {7},
         false,
         2},
        {"duplicate whose deletion is refused stays recorded",
         0,
         kRefused,
         {D::Duplicate},
         kLongWaitMs,
         0,
         conflict,
         {7},
         true,
         1},
        {"still tentative when the wait is over: kept",
         0,
         0,
         {D::Tentative, D::Preferred},
         0,
         0,
         0,
         {},
         true,
         1},
        {"the wait cut short by a stop: kept",
         0,
         0,
         {D::Tentative, D::Tentative, D::Tentative, D::Tentative, D::Preferred},
         kLongWaitMs,
         2,
         0,
         {},
         true,
         2},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts without a record and with new counters, so contexts begin at 7 again.
        AddressStateFile(m_statePath).Remove();
        m_system = std::make_shared<FakeSystemState>();
        m_system->addError = c.addError;
        m_system->deleteError = c.deleteError;
        m_system->dadScript = c.dad;
        auto layer = MakeLayer({c.dadWaitMs, 1});
        bool recordedAtFirstPoll = false;
        // Runs inside Add, between two looks at the state. Reading the file at poll 1 proves that
        // the record was written before the wait, so a process that dies while waiting leaves a
        // trace of its address. Polls count from 1, so an interruptAtPoll of 0 matches none. The
        // lambda refers to locals of this iteration and must not be called after it.
        m_system->onDadPoll = [&](int poll) {
            if (poll == 1) recordedAtFirstPoll = Record().has_value();
            if (poll == c.interruptAtPoll) layer->StopWatching();
        };

        // A number the fake does not hand out here, so an untouched variable can be recognized.
        uint32_t context = 99;
        test::LogCapture log;
        EXPECT_EQ(layer->Add(kIf, Ip("192.9.200.2"), Ip("255.255.255.0"), context), c.result);
        EXPECT_EQ(m_system->deletes, c.deletes);
        EXPECT_EQ(m_system->Polls(), c.polls);
        // Only a refused add leaves the caller's variable alone; after a conflict it holds 7
        // although the result is an error.
        EXPECT_EQ(context, c.addError != 0 ? 99u : 7u);
        if (c.polls > 0) {
            EXPECT_TRUE(recordedAtFirstPoll) << "not recorded before the wait";
        }
        const auto record = Record();
        ASSERT_EQ(record.has_value(), c.recordAfter);
        if (record) {
            EXPECT_EQ(record->ifIndex, kIf);
            EXPECT_EQ(record->ip, "192.9.200.2");
            EXPECT_EQ(record->mask, "255.255.255.0");
            EXPECT_EQ(record->context, 7u);
        }
        // Refusals and conflicts are told by the result alone; the layer logs no error for them.
        EXPECT_TRUE(log.Err().empty());
    }
}

TEST_F(RecordedAddressLayerTest, AStopFromAnotherThreadEndsTheWaitAtOnce) {
    // A single state repeats for ever, so detection never finishes by itself.
    m_system->dadScript = {DadState::Tentative};
    // Neither the deadline nor the next poll can end this wait: only the stop.
    auto layer = MakeLayer({kLongWaitMs, kLongWaitMs});
    int result = -1;
    uint32_t context = 0;
    // Add blocks, so it needs a thread of its own; result and context are read only after the
    // join.
    std::thread adding(
        [&] { result = layer->Add(kIf, Ip("192.9.200.2"), Ip("255.255.255.0"), context); });
    // Seeing the first poll shows that the address has been added and detection has started before
    // the stop is sent.
    ASSERT_TRUE(test::PollUntil([&] { return m_system->Polls() >= 1; }, std::chrono::seconds(10)));
    layer->StopWatching();
    adding.join();
    // An interrupted wait counts as success: the address stays and so does its record.
    EXPECT_EQ(result, 0);
    // At most one last look after the stop (the stop may also come before
    // the wait began).
    EXPECT_LE(m_system->Polls(), 2);
    EXPECT_TRUE(Record().has_value());
}

TEST_F(RecordedAddressLayerTest, WatchingAgainAfterAStopLetsTheNextAddWait) {
    // Makes the fake answer false, which a layer that always reported success would not pass on.
    m_system->notifies = false;
    auto layer = MakeLayer({kLongWaitMs, 1});
    layer->StopWatching();
    EXPECT_FALSE(layer->Watch([] {})) << "the system's answer is not passed on";
    // If the earlier stop were still in force, the add would end at the tentative first poll with
    // 0. Reaching the duplicate at poll 2 shows that Watch() made waiting possible again.
    m_system->dadScript = {DadState::Tentative, DadState::Duplicate};
    uint32_t context = 0;
    EXPECT_EQ(layer->Add(kIf, Ip("192.9.200.2"), Ip("255.255.255.0"), context),
              IAdapterLayer::kAddressConflict);
    EXPECT_EQ(m_system->Polls(), 2);
}

// One way to take an address away, with the system's answer and what must remain of the record.
struct RemovalCase {
    const char* what;
    bool recorded;  // context 31 for 192.9.200.2 on kIf
    int deleteError;
    std::function<int(IAdapterLayer&)> call;
    int result;
    std::vector<uint32_t> deletes;
    bool recordAfter;
};

TEST_F(RecordedAddressLayerTest, RemovalsClearTheRecordOnlyWhenItsAddressWent) {
    const uint32_t ip = Ip("192.9.200.2");
    const uint32_t mask = Ip("255.255.255.0");
    // These helpers return a call to be made later, because each case builds its own layer. They
    // capture by copy, since their parameters are gone by the time the call runs.
    const auto remove = [](uint32_t context) {
        return [context](IAdapterLayer& l) { return l.Remove(context); };
    };
    const auto removeAddress = [mask](uint32_t ifIndex, uint32_t address) {
        return [=](IAdapterLayer& l) { return l.RemoveAddress(ifIndex, address, mask); };
    };
    // Forget returns nothing; the 0 only fits it into the table.
    const auto forget = [](uint32_t context) {
        return [context](IAdapterLayer& l) {
            l.Forget(context);
            return 0;
        };
    };
    // Remove passes its context to the system whatever the record says, and clears the record only
    // if the numbers match: 30 is deleted, yet the record of 31 stays. RemoveAddress needs a
    // record with the same adapter and address to learn the context; otherwise it gives kNotFound
    // and the system is not asked, hence the empty deletions. Forget touches only the record.
    const RemovalCase cases[] = {
        {"Remove clears its record", true, 0, remove(31), 0, {31}, false},
        {"Remove of another context keeps the record", true, 0, remove(30), 0, {30}, true},
        {"a refused Remove keeps the record", true, kRefused, remove(31), kRefused, {31}, true},
        {"Remove without a record", false, 0, remove(31), 0, {31}, false},
        {"RemoveAddress deletes by the recorded context",
         true,
         0,
         removeAddress(kIf, ip),
         0,
         {31},
         false},
        {"RemoveAddress without a record", false, 0, removeAddress(kIf, ip), kNotFound, {}, false},
        {"RemoveAddress on another adapter",
         true,
         0,
         removeAddress(kIf + 1, ip),
         kNotFound,
         {},
         true},
        {"RemoveAddress of another address",
         true,
         0,
         removeAddress(kIf, Ip("192.9.200.3")),
         kNotFound,
         {},
         true},
        {"a refused RemoveAddress keeps the record",
         true,
         kRefused,
         removeAddress(kIf, ip),
         kRefused,
         {31},
         true},
        {"Forget drops its own record", true, 0, forget(31), 0, {}, false},
        {"Forget of another context keeps the record", true, 0, forget(30), 0, {}, true},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.what);
        AddressStateFile(m_statePath).Remove();
        if (c.recorded) Save(kIf, "192.9.200.2", 31);
        m_system = std::make_shared<FakeSystemState>();
        m_system->deleteError = c.deleteError;
        auto layer = MakeLayer();
        test::LogCapture log;
        EXPECT_EQ(c.call(*layer), c.result);
        EXPECT_EQ(m_system->deletes, c.deletes);
        EXPECT_EQ(Record().has_value(), c.recordAfter);
        EXPECT_TRUE(log.Err().empty());
    }
}

// Gives each address a prefix of 24, which is why the expected rows all show 255.255.255.0.
SystemAdapter Listed(uint32_t ifIndex, const wchar_t* name,
                     std::vector<std::pair<const char*, DadState>> addresses) {
    SystemAdapter listed;
    listed.adapter.ifIndex = ifIndex;
    listed.adapter.friendlyName = name;
    listed.adapter.kind = AdapterKind::Ethernet;
    for (const auto& [ip, dad] : addresses) listed.addresses.push_back({Ip(ip), 24, dad});
    return listed;
}

// "ifIndex ip/mask", then " unusable" and " ours" where they apply.
std::vector<std::string> Rows(const std::vector<AdapterInfo>& adapters) {
    std::vector<std::string> rows;
    for (const AdapterInfo& adapter : adapters) {
        for (const AdapterAddress& address : adapter.addresses) {
            rows.push_back(std::to_string(adapter.ifIndex) + " " + address.ip + "/" + address.mask +
                           (address.usable ? "" : " unusable") +
                           (address.markedOurs ? " ours" : ""));
        }
    }
    return rows;
}

TEST_F(RecordedAddressLayerTest, ListCountsAddressesByTheirStateAndMarksTheRecordedOne) {
    using D = DadState;
    // Covers each state once: tentative and duplicate addresses must come out as unusable, while
    // preferred, deprecated and unknown ones count as usable.
    m_system->adapters = {
        Listed(3, L"Ethernet", {{"192.9.200.2", D::Preferred}, {"192.9.200.9", D::Tentative}}),
        Listed(5, L"Wi-Fi",
               {{"10.0.0.4", D::Duplicate}, {"10.0.0.5", D::Deprecated}, {"10.0.0.6", D::Unknown}}),
    };
    struct Case {
        const char* what;
        uint32_t recordIf;  // 0: no record
        std::vector<std::string> rows;
        bool recordAfter;
    };
    const std::vector<std::string> unmarked = {
        "3 192.9.200.2/255.255.255.0", "3 192.9.200.9/255.255.255.0 unusable",
        "5 10.0.0.4/255.255.255.0 unusable", "5 10.0.0.5/255.255.255.0",
        "5 10.0.0.6/255.255.255.0"};
    std::vector<std::string> marked = unmarked;
    marked[0] += " ours";
    const Case cases[] = {
        {"no record", 0, unmarked, false},
        {"the record names a listed address", 3, marked, true},
        {"the record names an address gone from its adapter", 5, unmarked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddressStateFile(m_statePath).Remove();
        if (c.recordIf != 0) Save(c.recordIf, "192.9.200.2", 31);
        auto layer = MakeLayer();
        std::vector<AdapterInfo> adapters(1);  // stale content must go
        ASSERT_EQ(layer->List(adapters), 0);
        EXPECT_EQ(Rows(adapters), c.rows);
        // Stops before the second entry is read if the count is wrong.
        ASSERT_EQ(adapters.size(), 2u);
        EXPECT_EQ(adapters[1].friendlyName, L"Wi-Fi");
        EXPECT_EQ(Record().has_value(), c.recordAfter);
    }
}

TEST_F(RecordedAddressLayerTest, AFailedListGivesTheSystemNumberAndNoAdapters) {
    m_system->listError = 1232;
    auto layer = MakeLayer();
    // Starts with one stale entry, so the empty result shows that the layer cleared it itself.
    std::vector<AdapterInfo> adapters(1);
    EXPECT_EQ(layer->List(adapters), 1232);
    EXPECT_TRUE(adapters.empty());
}

}  // namespace
}  // namespace sevrin
