/*
 * Runs StatusWindowModel against a bridge that talks to a fake device on loopback, and checks what
 * the window would show, save and pass on. The expected order is BeginInitialisation, StartBridge,
 * then choices from the menus, and at last StopBridge, after which the bridge cannot be started
 * again. Reports come in on the bridge's threads through OnStatusChanged and OnShotComplete; the
 * window is woken and fetches the latest with TakeStatus, so the tests poll for results with a
 * time limit instead of expecting them at once. The later tests choose outputs and sharing and
 * compare the settings file with what was chosen.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/DeviceNetworkPresent.h"
#include "fixtures/FakeDeviceDiscovery.h"
#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "fixtures/TempFolder.h"
#include "fixtures/WsTestClient.h"
#include "shell/QuietSender.h"
#include "shell/StatusWindowModel.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;

// Makes a test independent of the PC it runs on: discovery is aimed at loopback, the senders are
// QuietSender objects, and the administrator check and the adapter layer give prepared answers.
// devicePort must be the port the fake device got, so the device has to exist first.
MainProcessOptions LoopbackBridge(uint16_t devicePort) {
    MainProcessOptions options;
    options.senderFactory = [](SenderKind) { return std::make_unique<test::QuietSender>(); };
    options.intervalMs = 50;
    // A path that does not exist, so no address file on the PC can change the outcome.
    options.addressFile = "/nonexistent/ipCfg.json";
    options.discoveryTargets = {"127.0.0.1"};
    options.firstLocalPort = 0;
    options.udp.destPort = devicePort;
    options.isAdministrator = [] { return false; };
    options.adapterLayer = test::DeviceNetworkPresent();
    return options;
}

class StatusWindowModelTest : public ::testing::Test {
protected:
    // Fixture members outlive the locals of a test body, so device and log are still there while a
    // model shuts down. Port 0 leaves the choice to the system; tests ask device.Port() for the
    // result.
    test::FakeDeviceDiscovery device{"127.0.0.1", 0};
    test::LogCapture log;
};

TEST_F(StatusWindowModelTest, InitialisesWithNotConnectedBeforeTheBridgeStarts) {
    ASSERT_TRUE(device.Bound());
    device.AnswerWith("127.0.0.1", 1);
    StatusWindowModel model(LoopbackBridge(device.Port()));
    // Three stages: Disconnect before initialisation, Not Connected after it, Connected once the
    // device has been found. BeginInitialisation changes the text without any bridge running.
    EXPECT_EQ(model.StatusText(), "Disconnect");
    EXPECT_EQ(model.RefreshMs(), 1000);

    model.BeginInitialisation();
    EXPECT_EQ(log.Out(), std::vector<std::string>{"init"});
    EXPECT_EQ(model.StatusText(), "Not Connected");
    // Nothing reaches the network before the bridge is started.
    EXPECT_FALSE(device.WaitForRequests(1, 200ms));
    EXPECT_EQ(model.Refresh(), "Not Connected");

    model.StartBridge();
    ASSERT_TRUE(device.WaitForRequests(1));
    ASSERT_TRUE(test::PollUntil([&] { return model.Refresh() == "Connected"; }, 10s));
    EXPECT_EQ(model.StatusText(), "Connected");
}

TEST_F(StatusWindowModelTest, StartsTheBridgeOnceAndStopsItForGood) {
    ASSERT_TRUE(device.Bound());
    StatusWindowModel model(LoopbackBridge(device.Port()));
    model.BeginInitialisation();
    model.StartBridge();
    model.StartBridge();
    // The device is not told to answer yet, so the bridge keeps asking; three requests give a
    // second bridge, with a socket of its own, the chance to show itself by another source port.
    ASSERT_TRUE(device.WaitForRequests(3));
    // One bridge: every request comes from the same discovery socket.
    for (const auto& request : device.Requests())
        EXPECT_EQ(request.sourcePort, device.Requests()[0].sourcePort);

    device.AnswerWith("127.0.0.1", 1);
    ASSERT_TRUE(test::PollUntil([&] { return model.Refresh() == "Connected"; }, 10s));

    model.StopBridge();
    EXPECT_TRUE(model.BridgeStopped());
    EXPECT_EQ(model.Refresh(), "Not Connected");
    // Stopped means silent, and starting again does not bring it back.
    model.StartBridge();
    model.StopBridge();
    // Counted after the last stop. The 300 ms that follow are six times the 50 ms of intervalMs,
    // so a bridge still running would have had time to add to the count.
    const std::size_t requests = device.RequestCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(device.RequestCount(), requests);
}

// What the model hands on, as the shot log would see it.
class RecordingObserver : public IBridgeObserver {
public:
    // Called on the bridge's threads while the test reads on its own, hence the mutex around each
    // access. The address is enough to tell one status from another here.
    void OnStatusChanged(const BridgeStatus& status) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statuses.push_back(status.sender.address);
    }
    void OnShotComplete(const ShotReport& shot) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shots.push_back(shot.ball.shotId);
    }
    std::vector<std::string> Statuses() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }
    std::vector<int> Shots() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shots;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_statuses;
    std::vector<int> m_shots;
};

BridgeStatus WithAddress(const std::string& address) {
    BridgeStatus status;
    status.sender.address = address;
    return status;
}

// The bridge calls the observer from its own threads; a burst of changes
// wakes the window once, and the window then takes the latest.
TEST_F(StatusWindowModelTest, ABurstOfChangesWakesTheWindowOnceWithTheLatestStatus) {
    // Declared before the model, which is given just a pointer to it, so that it outlives the
    // model.
    RecordingObserver shotLog;
    StatusWindowOptions window;
    window.alsoNotify = &shotLog;
    StatusWindowModel model(LoopbackBridge(device.Port()), window);
    std::atomic<int> wakes{0};
    model.SetWake([&] { ++wakes; });

    std::thread bridge([&] {
        // No TakeStatus happens between the three changes, so the first one wakes the window and
        // the next two merely replace the status waiting there: one wake, and the address from the
        // third change is what TakeStatus hands out.
        for (int i = 1; i <= 3; ++i)
            model.OnStatusChanged(WithAddress("127.0.0.1:" + std::to_string(i)));
    });
    bridge.join();
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(model.TakeStatus().sender.address, "127.0.0.1:3");

    // Taken: the next change wakes it again.
    std::thread later([&] { model.OnStatusChanged(WithAddress("127.0.0.1:4")); });
    later.join();
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(model.TakeStatus().sender.address, "127.0.0.1:4");

    // Every change and every shot also reaches the other observer.
    ShotReport shot;
    shot.ball.shotId = 12;
    model.OnShotComplete(shot);
    // Merging applies to the window alone: the observer also gets the first two statuses, which
    // TakeStatus never handed out.
    EXPECT_EQ(shotLog.Statuses(), (std::vector<std::string>{"127.0.0.1:1", "127.0.0.1:2",
                                                            "127.0.0.1:3", "127.0.0.1:4"}));
    EXPECT_EQ(shotLog.Shots(), std::vector<int>{12});
}

// The running bridge reports through the model: the device's state arrives,
// the simulator's test shot is forwarded, and after the stop nothing comes.
TEST_F(StatusWindowModelTest, TheBridgesReportsReachTheWindowUntilItStops) {
    ASSERT_TRUE(device.Bound());
    RecordingObserver shotLog;
    StatusWindowOptions window;
    window.alsoNotify = &shotLog;
    StatusWindowModel model(LoopbackBridge(device.Port()), window);
    std::atomic<int> wakes{0};
    model.SetWake([&] { ++wakes; });
    model.BeginInitialisation();
    model.StartBridge();
    device.AnswerWith("127.0.0.1", 1);
    EXPECT_TRUE(test::PollUntil(
        [&] {
            // The wake count comes first so that the status is judged after at least one report.
            // TakeStatus may be called again without news: the check after the loop relies on it
            // returning the latest status once more.
            return wakes.load() > 0 &&
                   model.TakeStatus().device.state != DeviceStatus::State::Searching;
        },
        10s));
    EXPECT_EQ(model.TakeStatus().device.address, "127.0.0.1:1");

    model.SendTestShot();
    EXPECT_TRUE(test::PollUntil([&] { return shotLog.Shots().size() == 1; }, 10s));
    EXPECT_TRUE(model.TakeStatus().lastShot.test);

    model.StopBridge();
    EXPECT_TRUE(model.BridgeStopped());
    model.SendTestShot();  // a stopped bridge takes no shot, and nothing breaks
    EXPECT_EQ(shotLog.Shots().size(), 1u);
}

// Binary mode keeps line ends as written, since the tests compare the exact bytes. A file that
// cannot be opened reads as an empty string.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(StatusWindowModelTest, ChoosingASimulatorSavesItAndSwitchesTheBridge) {
    ASSERT_TRUE(device.Bound());
    test::TempFolder folder{"sevrin-model-"};
    StatusWindowOptions window;
    window.settingsFile = folder.Path() + "/sevrin/sevrin.json";
    StatusWindowModel model(LoopbackBridge(device.Port()), window);
    model.BeginInitialisation();
    model.StartBridge();

    // The simulator in use: nothing to save, nothing to switch.
    model.ChooseSimulator(kSenderGSpro);
    EXPECT_FALSE(std::filesystem::exists(window.settingsFile));

    model.ChooseSimulator(kSenderE6);
    EXPECT_EQ(FileText(window.settingsFile), "{\n  \"simulator\": \"e6\"\n}\n");
    EXPECT_TRUE(test::PollUntil([&] { return model.TakeStatus().simulator == kSenderE6; }, 10s));
    // front() on an empty list would be undefined, but googletest evaluates the streamed part only
    // when the expectation fails, and then there is an entry.
    EXPECT_TRUE(log.Err().empty()) << log.Err().front();
}

// The outputs dialog's list is saved and runs at once: an output that stays
// keeps its link, and the simulator choice stays the first output's.
TEST_F(StatusWindowModelTest, ChoosingTheOutputsSavesThemAndTheBridgeSendsToThem) {
    ASSERT_TRUE(device.Bound());
    test::TempFolder folder{"sevrin-model-"};
    StatusWindowOptions window;
    window.settingsFile = folder.Path() + "/sevrin.json";
    StatusWindowModel model(LoopbackBridge(device.Port()), window);
    model.BeginInitialisation();
    model.StartBridge();
    const auto names = [&] {
        std::vector<std::string> list;
        for (const OutputStatus& output : model.TakeStatus().outputs) list.push_back(output.name);
        return list;
    };
    ASSERT_TRUE(test::PollUntil([&] { return names() == std::vector<std::string>{"GSPro"}; }, 10s));

    std::vector<OutputConfig> outputs = model.Outputs();
    ASSERT_EQ(outputs.size(), 1u);
    // kind and port keep their defaults: the file is expected to name gspro and no port, and the
    // address further down ends in 921.
    OutputConfig coach;
    coach.host = "192.168.1.30";
    coach.name = "Coach PC";
    outputs.push_back(coach);
    model.ChooseOutputs(outputs);
    EXPECT_EQ(FileText(window.settingsFile),
              "{\n  \"outputs\": [\n    {\n      \"simulator\": \"gspro\"\n    },\n    {\n"
              "      \"simulator\": \"gspro\",\n      \"host\": \"192.168.1.30\",\n"
              "      \"name\": \"Coach PC\"\n    }\n  ]\n}\n");
    EXPECT_TRUE(test::PollUntil(
        [&] {
            return names() == std::vector<std::string>{"GSPro", "Coach PC"};
        },
        10s));
    EXPECT_EQ(log.CountOut("Outputs: GSPro, Coach PC"), 1u);

    // The choice of simulator edits the first; the second stays.
    model.ChooseSimulator(kSenderProTee);
    EXPECT_TRUE(test::PollUntil(
        [&] {
            return names() == std::vector<std::string>{"ProTee", "Coach PC"};
        },
        10s));
    // Choosing a simulator replaces the first entry's kind and, as that output has no name of its
    // own, its shown name; the coach entry is untouched.
    const std::vector<OutputConfig> after = model.Outputs();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].kind, kSenderProTee);
    EXPECT_EQ(after[1].Address(), "192.168.1.30:921");
    EXPECT_NE(FileText(window.settingsFile).find("\"simulator\": \"protee\""), std::string::npos);
    EXPECT_TRUE(log.Err().empty()) << log.Err().front();
}

// The window's sharing row: where, how many programs, and the session's hints.
TEST(StatusWindowModelSharingTest, SharingTextSaysWhereHowManyAndTheHints) {
    using Hints = FrpEndpoint::TurnHints;
    struct Case {
        int clients;
        std::optional<Hints> hints;
        std::string expected;
    };
    const std::string url = "ws://127.0.0.1:5880/frp";
    // One program is singular, other counts plural. Missing hints and hints with both parts empty
    // read the same, and each part also stands alone, with rh and lh spelled out.
    const Case cases[] = {
        {0, std::nullopt, url + ", no program connected"},
        {1, std::nullopt, url + ", 1 program connected"},
        {3, Hints{"7I", "lh"}, url + ", 3 programs connected; next shot: 7I, left-handed"},
        {2, Hints{"", "rh"}, url + ", 2 programs connected; next shot: right-handed"},
        {2, Hints{"DR", ""}, url + ", 2 programs connected; next shot: DR"},
        {2, Hints{"", ""}, url + ", 2 programs connected"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusWindowModel::SharingText(url, c.clients, c.hints), c.expected);
    }
    // The hubs it dials, each with its state; without listening, those alone.
    const std::vector<FrpEndpoint::HubState> hubs = {
        {"ws://10.0.0.5:5880/frp", "connected"},
        {"ws://10.0.0.6:5880/frp", "Connection refused, trying again in 4 s"}};
    EXPECT_EQ(StatusWindowModel::SharingText(url, 1, Hints{"PW", ""}, hubs),
              url + ", 1 program connected; hub ws://10.0.0.5:5880/frp: connected; hub "
                    "ws://10.0.0.6:5880/frp: Connection refused, trying again in 4 s; next shot: PW");
    // An empty URL stands for not listening, so the program count is left out along with it.
    EXPECT_EQ(StatusWindowModel::SharingText("", 0, std::nullopt, {hubs[0]}),
              "hub ws://10.0.0.5:5880/frp: connected");
}

// Sharing from the start, on loopback and a free port.
void ShareOnAFreePort(StatusWindowOptions& window) {
    window.frp.on = true;
    // The host is left as emplace() makes it, which is loopback; port 0 lets the system pick, so
    // tests read the real port from the model's texts.
    window.frp.listen.emplace();
    window.frp.listen->port = 0;
}

// Enabled and connected for every adapter, so that kind, physical and the addresses alone decide
// which one is picked for a phone. markedOurs goes to each address in the list.
AdapterInfo Adapter(AdapterKind kind, bool physical, std::vector<std::string> ips,
                    bool markedOurs = false) {
    AdapterInfo adapter;
    adapter.enabled = adapter.connected = true;
    adapter.kind = kind;
    adapter.physical = physical;
    for (const std::string& ip : ips) {
        AdapterAddress address;
        address.ip = ip;
        address.markedOurs = markedOurs;
        adapter.addresses.push_back(address);
    }
    return adapter;
}

// The Sharing menu's three choices, each saved; on the LAN the window shows
// the address a phone types, from the adapter list; "Shot history" opens the
// page at the port taken, and says why not while nothing serves it.
TEST_F(StatusWindowModelTest, SharingChoicesServeThePageWhereChosen) {
    using Sharing = StatusWindowModel::Sharing;
    test::TempFolder folder{"sevrin-model-"};
    StatusWindowOptions window;
    window.settingsFile = folder.Path() + "/sevrin.json";
    window.frpActorIdFile = folder.Path() + "/frp-actor-id";
    ShareOnAFreePort(window);
    // Just the wireless adapter's second address can serve a phone: the others are loopback, the
    // address added for the device, one on a virtual switch and a link-local one.
    window.adapters = [] {
        return std::vector<AdapterInfo>{
            Adapter(AdapterKind::Loopback, false, {"127.0.0.1"}),
            Adapter(AdapterKind::Ethernet, true, {"192.9.200.2"}, true),  // the device's, ours
            Adapter(AdapterKind::Ethernet, false, {"172.17.0.1"}),        // a virtual switch
            Adapter(AdapterKind::Wireless, true, {"169.254.3.4", "192.168.1.23"}),
        };
    };
    std::vector<std::string> opened;
    window.openInBrowser = [&opened](const std::string& url, std::string&) {
        opened.push_back(url);
        return true;
    };
    StatusWindowModel model(LoopbackBridge(device.Port()), window);
    model.BeginInitialisation();
    model.StartBridge();
    ASSERT_EQ(model.SharingChoice(), Sharing::ThisPc);
    const std::string page = model.PageUrl();
    ASSERT_EQ(page.rfind("http://127.0.0.1:", 0), 0u) << page;
    // The prefix has 17 characters and the URL ends in a slash, so a 22-character page leaves 22 -
    // 18 = 4 characters from position 17: the port.
    const std::string port = page.substr(17, page.size() - 18);
    EXPECT_EQ(model.PhoneUrl(), "");
    std::string error;
    ASSERT_TRUE(model.OpenShotHistory(error)) << error;
    EXPECT_EQ(opened, std::vector<std::string>{page});

    ASSERT_TRUE(model.ChooseSharing(Sharing::Lan));
    EXPECT_EQ(model.SharingChoice(), Sharing::Lan);
    // The port taken at the start is kept when the choice changes to the LAN, so the page on this
    // PC stays at its URL.
    EXPECT_EQ(model.PageUrl(), page);
    EXPECT_EQ(model.PhoneUrl(), "http://192.168.1.23:" + port + "/");
    EXPECT_NE(model.SharingText().find("; on a phone: http://192.168.1.23:" + port + "/"),
              std::string::npos)
        << model.SharingText();
    // The file gets the port in use, not the 0 that was asked for, and the any-interface address
    // instead of loopback.
    EXPECT_EQ(nlohmann::json::parse(FileText(window.settingsFile))["frp"]["listen"],
              "0.0.0.0:" + port);

    ASSERT_TRUE(model.ChooseSharing(Sharing::ThisPc));
    EXPECT_EQ(model.PhoneUrl(), "");
    EXPECT_EQ(nlohmann::json::parse(FileText(window.settingsFile))["frp"]["listen"],
              "127.0.0.1:" + port);

    ASSERT_TRUE(model.ChooseSharing(Sharing::Off));
    EXPECT_EQ(model.SharingChoice(), Sharing::Off);
    EXPECT_EQ(model.PageUrl(), "");
    EXPECT_FALSE(model.OpenShotHistory(error));
    EXPECT_EQ(error, StatusWindowModel::kShotHistoryOffLine);
    EXPECT_EQ(opened.size(), 1u);
    model.StopBridge();
}

// A browser that does not open gives one line naming the address.
TEST_F(StatusWindowModelTest, ABrowserThatDoesNotOpenIsSaid) {
    test::TempFolder folder{"sevrin-model-"};
    StatusWindowOptions window;
    window.frpActorIdFile = folder.Path() + "/frp-actor-id";
    ShareOnAFreePort(window);
    // The reason given here ends up behind the URL in the error, and that same line is logged
    // once.
    window.openInBrowser = [](const std::string&, std::string& why) {
        why = "xdg-open is not installed (package xdg-utils)";
        return false;
    };
    StatusWindowModel model(LoopbackBridge(device.Port()), window);
    model.BeginInitialisation();
    model.StartBridge();
    std::string error;
    EXPECT_FALSE(model.OpenShotHistory(error));
    EXPECT_EQ(error, "Shot history: no browser opened " + model.PageUrl() +
                         ": xdg-open is not installed (package xdg-utils)");
    EXPECT_EQ(log.Err(), std::vector<std::string>{error});
    model.StopBridge();
}

// Sharing as the settings ask at the start, off and on again from the menu,
// each time saved; the bridge's status reaches the programs connected.
TEST_F(StatusWindowModelTest, SharingStartsAsSetAndTurnsOffAndOnAgain) {
    ASSERT_TRUE(device.Bound());
    test::TempFolder folder{"sevrin-model-"};
    StatusWindowOptions window;
    window.settingsFile = folder.Path() + "/sevrin/sevrin.json";
    window.frpActorIdFile = folder.Path() + "/state/frp-actor-id";
    ShareOnAFreePort(window);
    StatusWindowModel model(LoopbackBridge(device.Port()), window);
    // The settings ask for sharing, yet it counts as off until the model is started.
    EXPECT_EQ(model.SharingText(), StatusWindowModel::kSharingOff);
    model.BeginInitialisation();
    model.StartBridge();
    ASSERT_TRUE(model.SharingOn());
    const std::string text = model.SharingText();
    ASSERT_EQ(text.rfind("ws://127.0.0.1:", 0), 0u) << text;
    // The prefix has 15 characters, and stoi stops at the first character that is no digit, so the
    // path and the program count behind the port do no harm.
    const auto port = static_cast<std::uint16_t>(std::stoi(text.substr(15)));

    test::WsTestClient client(port);
    ASSERT_TRUE(client.WaitOpen());
    EXPECT_TRUE(test::PollUntil(
        [&] { return model.SharingText().find(", 1 program connected") != std::string::npos; },
        10s));
    // Answering only now makes the change of device state happen while the client is connected, so
    // it has to be sent as a further message.
    device.AnswerWith("127.0.0.1", 1);
    // The device was found: the actor says so by its blockers changing.
    EXPECT_TRUE(client.WaitUntil(
        [](const test::WsTestClient::State& s) { return s.received.size() >= 2; }, 10s));

    model.StopSharing();
    EXPECT_FALSE(model.SharingOn());
    EXPECT_EQ(model.SharingText(), StatusWindowModel::kSharingOff);
    EXPECT_TRUE(client.WaitUntil([](const test::WsTestClient::State& s) { return s.ended; }, 10s));
    // Off is written down: the desktop app would share on loopback without it.
    EXPECT_EQ(FileText(window.settingsFile), "{\n  \"frp\": {\n    \"enabled\": false\n  }\n}\n");

    // Starting again takes the port used before, which the file now names; the listen entry
    // replaces the enabled one.
    ASSERT_TRUE(model.StartSharing());
    EXPECT_EQ(FileText(window.settingsFile),
              "{\n  \"frp\": {\n    \"listen\": \"127.0.0.1:" + std::to_string(port) +
                  "\"\n  }\n}\n");
    model.StopBridge();
    EXPECT_TRUE(log.Err().empty()) << log.Err().front();
}

}  // namespace
}  // namespace sevrin
