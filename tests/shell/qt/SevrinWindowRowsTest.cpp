#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/FrpListen.h"
#include "device_link/DeviceProtocol.h"
#include "fixtures/ClosedPort.h"
#include "fixtures/DeviceNetworkPresent.h"
#include "fixtures/FakeDeviceDiscovery.h"
#include "fixtures/LogCapture.h"
#include "fixtures/LoopbackTcpServer.h"
#include "fixtures/TempFolder.h"
#include "fixtures/WsTestServer.h"
#include "shell/qt/COutputsDlg.h"
#include "shell/qt/CSevrinDlg.h"
#include "simlistener/SimListener.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
// Sanitizer builds are slow: waits are generous, never asserted on.
constexpr int kGenerousMs = 20000;

// The degree sign takes two bytes in UTF-8. Text() hands out UTF-8 as well, so the expected
// strings can be compared byte for byte.
const std::string kDeg = "\u00b0";

// The prefix comes from the same DeviceProtocol code the program has, so the test messages follow
// its framing without a second copy of the rule here.
std::string Framed(const std::string& body) {
    return DeviceProtocol::AddLengthPrefix(body);
}

// The values are picked to give round figures in the window. 161 kph / 1.609344 is 100.04, shown
// as "100.0 mph"; an azimuth of -1.5 becomes "1.5° L"; the spin axis is atan(-500 / 2958), about
// -9.6 degrees. Back and side spin also agree with the total: the root of 2958² + 500² is about
// 3000.
const std::string kBall =
    Framed(R"({"Type":"Ball","Data":{"ShotID":"7","Speed_kph":"161","Azimuth_deg":"-1.5",)"
           R"("Launch_deg":"12.3","TotalSpin_rpm":"3000","BackSpin_rpm":"2958",)"
           R"("SideSpin_rpm":"-500","FlightCarry_meters":"200"}})");
// 80.5 kph / 1.609344 is 50.02, shown as "50.0 mph". The tests send this right after kBall, so a
// club speed on screen means the ball message has been dealt with too.
const std::string kClub =
    Framed(R"({"Type":"Club","Data":{"Smash":"1.45","Speed_kph":"80.5","FaceToTarget":"2",)"
           R"("FaceToPath":"1","WavePath":"1.25","AttackAngle":"-3.5","Lie":"0.5","Loft":"14.75",)"
           R"("CloseRate":"1250","hitLocX_mm":"3","hitLocY_mm":"-2"}})");

// A missing label gives "<no label>" and not an empty string, so a test can tell a row that does
// not exist from one that is there but blank. The search goes through all descendants of the
// window, so the name must be unique in it.
std::string Text(const QWidget& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(QString::fromUtf8(name));
    return label ? label->text().toStdString() : "<no label>";
}

// A file that cannot be opened reads as an empty string. A text comparison then fails, and a JSON
// parse of it throws. Binary mode keeps line ends as they are on disk, which the exact comparisons
// rely on.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether some line on stdout starts as a whole JSON object (the listener's
// print of what it received, not the sender's own "sendMsg" line) and holds
// the text.
bool Received(const std::vector<std::string>& out, const std::string& part) {
    for (const std::string& line : out) {
        // rfind with position 0 can match only at the very start, so this is a "starts with" test:
        // {"Player":1} passes, while sendMsg {"Player":1} does not.
        if (line.rfind("{\"", 0) == 0 && line.find(part) != std::string::npos) return true;
    }
    return false;
}

// The lines on stderr about the settings file (the senders say their own
// things there too).
std::vector<std::string> SettingsLines(const std::vector<std::string>& err) {
    // The order of the lines is kept, so a test can compare the whole list and thereby also prove
    // that nothing else was said about the file.
    std::vector<std::string> lines;
    for (const std::string& line : err) {
        if (line.rfind("Settings file ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// Takes every URL the desktop would be asked to open, so that no program is
// started.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt keeps one handler per scheme for the whole process and calls it by the slot's name, so
    // "Open" must match the slot below. Only "file" URLs are caught here. The destructor takes the
    // handler off again, or Qt would be left with an object that is gone.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

// A launch monitor on loopback (discovery answered, a WebSocket server) and
// the real simulator senders, so the rows show what the bridge sees.
class SevrinWindowRowsTest : public ::testing::Test {
protected:
    // The checks come first because a discovery port that is not bound or a folder that was not
    // made would show up later only as long waits. The answer carries the server's port, which is
    // how the bridge learns where to connect.
    void SetUp() override {
        ASSERT_TRUE(device.Bound());
        ASSERT_FALSE(folder.Path().empty());
        device.AnswerWith("127.0.0.1", server.Port());
    }

    // Builds the options for a bridge that stays on loopback. The sender kind and the port are the
    // test's choice; the rest points at the fixture's members, so SetUp must have run before the
    // window is created.
    MainProcessOptions Bridge(SenderKind kind, int simulatorPort) {
        MainProcessOptions options;
        options.senderKind = kind;
        options.senderSettings.host = "127.0.0.1";
        options.senderSettings.port = simulatorPort;
        // Short periods here and for the WebSocket attempts below, so that a link comes up soon
        // after its other end does and the tests spend little time waiting.
        options.intervalMs = 50;
        // A path that does not exist, so no address file on the machine running the tests can
        // steer the bridge away from the fixture's device.
        options.addressFile = "/nonexistent/ipCfg.json";
        options.discoveryTargets = {"127.0.0.1"};
        options.firstLocalPort = 0;
        options.udp.destPort = device.Port();
        options.webSocket.attemptPeriodMs = 100;
        options.isAdministrator = [] { return false; };
        options.adapterLayer = test::DeviceNetworkPresent();
        return options;
    }

    // Gives null when the listener cannot start, so callers must check before use. With port 0 the
    // system picks a free one, to be read back with Port(). The listener lives as long as the
    // returned pointer, so a test has to keep it while the simulator should be reachable.
    static std::unique_ptr<SimListener> Listener(SimKind kind, int port) {
        SimListenerOptions options;
        options.kind = kind;
        options.port = port;
        auto listener = std::make_unique<SimListener>(options);
        if (!listener->Start()) return nullptr;
        return listener;
    }

    // qWaitFor runs the event loop while it waits, which lets the bridge's reports reach the
    // labels; a plain sleep would leave them queued. The whole text must match, and after
    // kGenerousMs the result is false.
    bool WaitFor(const QWidget& window, const char* name, const std::string& text) {
        return QTest::qWaitFor([&] { return Text(window, name) == text; }, kGenerousMs);
    }

    // Asks for exactly one open connection. The tests call it before they send a shot, since until
    // then there is no link for the message to travel on.
    bool DeviceConnected() {
        return server.WaitUntil([](const auto& s) { return s.openNow == 1; });
    }

    // A window is a local of the test body, so it is destroyed before these members, and the
    // bridge does not outlive the device and server it talks to. The log is built before the body
    // runs and so covers a window's start as well.
    test::FakeDeviceDiscovery device{"127.0.0.1", 0};
    test::WsTestServer server;
    test::TempFolder folder{"sevrin-window-"};
    test::LogCapture log;
};

// Takes one window through the life of a simulator link: nobody listening, connected, a shot
// delivered, link lost, a shot not delivered.
TEST_F(SevrinWindowRowsTest, RowsFollowTheDeviceAndTheSimulator) {
    auto closed = std::make_unique<test::ClosedPort>();
    const int port = closed->Port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    CSevrinDlg window(Bridge(kSenderGSpro, port));
    window.show();
    auto* choice = window.findChild<QComboBox*>(QStringLiteral("simulatorChoice"));
    auto* testShot = window.findChild<QPushButton*>(QStringLiteral("testShot"));
    auto* lastShot = window.findChild<QGroupBox*>(QStringLiteral("lastShot"));
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(testShot, nullptr);
    ASSERT_NE(lastShot, nullptr);

    // The device network, as the bridge found it at its start.
    EXPECT_EQ(Text(window, "deviceNetworkCaption"), "Device network:");
    EXPECT_EQ(Text(window, "deviceNetwork"), "192.9.200.7 on Ethernet");

    // Nobody listens yet.
    EXPECT_EQ(choice->currentText(), "GSPro");
    EXPECT_EQ(lastShot->title(), "No shot yet");
    EXPECT_EQ(Text(window, "ballSpeed"), "\u2014");
    // This text needs a first failed attempt, so it is waited for; the state and the button are
    // then read at once. 111 is the number Linux gives a refused connection.
    EXPECT_TRUE(WaitFor(window, "simulatorDetail", address + ", Connection refused (error 111)"));
    EXPECT_EQ(Text(window, "simulatorState"), "Not Connected");
    EXPECT_FALSE(testShot->isEnabled());

    // The simulator comes up.
    closed.reset();
    // The same port number as before, which is why the closed port had to be let go first: the
    // window already keeps trying this address and is not told of any change.
    const auto gspro = Listener(SimKind::GSPro, port);
    ASSERT_NE(gspro, nullptr);
    EXPECT_TRUE(WaitFor(window, "simulatorState", "Connected"));
    EXPECT_EQ(Text(window, "simulatorDetail"), address);
    EXPECT_TRUE(testShot->isEnabled());

    // A shot from the device fills the panel and reaches the simulator.
    ASSERT_TRUE(DeviceConnected());
    server.SendToOpen(kBall);
    server.SendToOpen(kClub);
    // The club speed comes from the last message sent, so this one wait covers the ball values too
    // and they can be compared directly below.
    EXPECT_TRUE(WaitFor(window, "clubSpeed", "50.0 mph"));
    EXPECT_EQ(lastShot->title(), "Last shot");
    EXPECT_EQ(Text(window, "ballSpeed"), "100.0 mph");
    EXPECT_EQ(Text(window, "launchAngle"), "12.3" + kDeg);
    EXPECT_EQ(Text(window, "direction"), "1.5" + kDeg + " L");
    EXPECT_EQ(Text(window, "totalSpin"), "3000 rpm");
    EXPECT_EQ(Text(window, "spinAxis"), "-9.6" + kDeg);
    EXPECT_EQ(Text(window, "notDelivered"), "");
    // The listener prints on its own time, so a filled panel does not mean that the line is out
    // yet. The capture is waited on separately.
    EXPECT_TRUE(log.WaitUntil(
        [](const auto& out, const auto&) { return Received(out, "\"ContainsBallData\":true"); },
        std::chrono::milliseconds(kGenerousMs)));

    // The simulator goes away: the row says so, and the next shot is marked.
    gspro->Stop();
    // Waiting for the lost link before sending matters: a shot sent too early could still meet a
    // link that counts as connected and would not be marked.
    EXPECT_TRUE(WaitFor(window, "simulatorState", "Not Connected"));
    EXPECT_FALSE(testShot->isEnabled());
    // The very same messages, ShotID 7 included, so the test also shows that a repeated shot is
    // taken as a shot of its own.
    server.SendToOpen(kBall);
    server.SendToOpen(kClub);
    EXPECT_TRUE(
        WaitFor(window, "notDelivered", "This shot did not reach GSPro: it was not connected"));
}

// One row per output, each as tall as its text: the first is the simulator
// row; what every output made of the shot shows in its own row. The outputs
// dialog adds one, and the window follows.
TEST_F(SevrinWindowRowsTest, EveryOutputHasARowAndTheDialogAddsOne) {
    const auto gspro = Listener(SimKind::GSPro, 0);
    const auto coach = Listener(SimKind::GSPro, 0);
    const auto protee = Listener(SimKind::ProTee, 0);
    const auto added = Listener(SimKind::GSPro, 0);
    ASSERT_TRUE(gspro && coach && protee && added);
    // The listeners were started on port 0, so their addresses are known only now and the expected
    // texts must be put together from them.
    const auto at = [](const std::unique_ptr<SimListener>& l) {
        return "127.0.0.1:" + std::to_string(l->Port());
    };
    MainProcessOptions options = Bridge(kSenderGSpro, gspro->Port());
    OutputConfig first;
    first.port = gspro->Port();
    OutputConfig second;
    second.port = coach->Port();
    second.name = "Coach PC";
    OutputConfig third;
    third.kind = kSenderProTee;
    third.port = protee->Port();
    options.outputs = {first, second, third};
    StatusWindowOptions rows;
    rows.settingsFile = folder.Path() + "/sevrin.json";
    CSevrinDlg window(options, rows);
    window.show();

    // Row numbers follow the index in the outputs list. Index 0 has no such label, because it is
    // shown by the simulator row.
    EXPECT_TRUE(WaitFor(window, "outputState1", "Connected"));
    EXPECT_TRUE(WaitFor(window, "outputState2", "Connected"));
    EXPECT_EQ(Text(window, "outputCaption1"), "Coach PC:");
    EXPECT_EQ(Text(window, "outputDetail1"), "GSPro, " + at(coach));
    EXPECT_EQ(Text(window, "outputCaption2"), "ProTee:");
    EXPECT_EQ(Text(window, "outputDetail2"), at(protee));
    // Three outputs fill the indexes 0 to 2, so there is no row 3 yet. The dialog step further
    // down relies on this starting point.
    EXPECT_EQ(Text(window, "outputCaption3"), "<no label>");
    EXPECT_TRUE(WaitFor(window, "simulatorState", "Connected"));

    ASSERT_TRUE(DeviceConnected());
    server.SendToOpen(kBall);
    server.SendToOpen(kClub);
    // Ball and club message together count as one shot, hence "1 delivered". The GSPro rows say
    // "accepted" and the ProTee row says "written", so the wording depends on the kind of output.
    EXPECT_TRUE(
        WaitFor(window, "simulatorDetail", at(gspro) + "\nlast shot 7: accepted; 1 delivered"));
    EXPECT_TRUE(WaitFor(window, "outputDetail1",
                        "GSPro, " + at(coach) + "\nlast shot 7: accepted; 1 delivered"));
    EXPECT_TRUE(
        WaitFor(window, "outputDetail2", at(protee) + "\nlast shot 7: written; 1 delivered"));
    // Each row as tall as its text once the layout has followed: nothing cut.
    const auto tallEnough = [&] {
        for (const char* name : {"simulatorDetail", "outputDetail1", "outputDetail2"}) {
            const auto* label = window.findChild<QLabel*>(QString::fromUtf8(name));
            // The detail labels wrap, so the height they need depends on the width they were
            // given. An address with a second line for the last shot needs more than a single
            // line's height.
            if (!label || label->height() < label->heightForWidth(label->width())) return false;
        }
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(tallEnough, kGenerousMs));

    // The dialog lists them; one more is added as the user types it.
    bool listed = false;
    // The dialog is modal and trigger() below does not return until it is closed, so the steps
    // inside it must be queued beforehand. The timer fires in the dialog's own event loop. A
    // failed ASSERT leaves only this lambda, and "listed" then stays false for the check after
    // trigger().
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<COutputsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("outputList"));
        // The count is tested first, so item(1) is not asked of a list that is too short.
        listed = list->count() == 3 &&
                 list->item(1)->text().toStdString() == "Coach PC: GSPro at " + at(coach);
        dialog->findChild<QLineEdit*>(QStringLiteral("outputPort"))
            ->setText(QString::number(added->Port()));
        dialog->findChild<QLineEdit*>(QStringLiteral("outputName"))
            ->setText(QStringLiteral("Bay 2"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("addOutput")),
                          Qt::LeftButton);
        // Ends the dialog's event loop, which lets trigger() return. The output has already been
        // added by the click.
        dialog->accept();
    });
    window.OutputsAction()->trigger();
    EXPECT_TRUE(listed);
    EXPECT_TRUE(WaitFor(window, "outputCaption3", "Bay 2:"));
    EXPECT_TRUE(WaitFor(window, "outputState3", "Connected"));
    // Index 3 is the fourth entry: the three outputs given at the start are written to the file
    // along with the new one.
    EXPECT_EQ(nlohmann::json::parse(FileText(rows.settingsFile))["outputs"][3]["name"], "Bay 2");
    // The others kept their links.
    EXPECT_EQ(Text(window, "outputDetail1"),
              "GSPro, " + at(coach) + "\nlast shot 7: accepted; 1 delivered");
}

TEST_F(SevrinWindowRowsTest, TheTestShotReachesTheSimulator) {
    const auto protee = Listener(SimKind::ProTee, 0);
    ASSERT_NE(protee, nullptr);
    CSevrinDlg window(Bridge(kSenderProTee, protee->Port()));
    window.show();
    auto* testShot = window.findChild<QPushButton*>(QStringLiteral("testShot"));
    ASSERT_NE(testShot, nullptr);
    ASSERT_TRUE(WaitFor(window, "simulatorState", "Connected"));
    // A click on a disabled button does nothing, so it would be lost without a message. The button
    // is therefore waited for as well as the state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return testShot->isEnabled(); }, kGenerousMs));

    QTest::mouseClick(testShot, Qt::LeftButton);
    // ProTee gets its numbers as strings with six decimals, so the shown 110.0 mph is looked for
    // as "110.000000".
    EXPECT_TRUE(log.WaitUntil(
        [](const auto& out, const auto&) { return Received(out, "\"ballspeed\":\"110.000000\""); },
        std::chrono::milliseconds(kGenerousMs)));
    // The title sets a test shot apart from a device shot, which has "Last shot" alone. Once it
    // has changed, the values below can be read directly.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window.findChild<QGroupBox*>(QStringLiteral("lastShot"))->title() ==
                   "Last shot (test shot)";
        },
        kGenerousMs));
    EXPECT_EQ(Text(window, "ballSpeed"), "110.0 mph");
    EXPECT_EQ(Text(window, "launchAngle"), "17.5" + kDeg);
    EXPECT_EQ(Text(window, "direction"), "0.5" + kDeg + " R");
    EXPECT_EQ(Text(window, "totalSpin"), "7000 rpm");
    EXPECT_EQ(Text(window, "notDelivered"), "");
}

// ProTee is reached on its own port (9090): a port named for the first
// simulator is not carried over to another.
TEST_F(SevrinWindowRowsTest, ChoosingAnotherSimulatorSavesItAndTheNextShotGoesThere) {
    // "note" and "e6" are there to be preserved: saving a choice may change the simulator and must
    // leave everything else in the file alone.
    const std::string settings = folder.Write(
        "sevrin.json",
        R"({"note":"kept","simulator":"gspro","e6":{"developerId":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}})");
    const auto gspro = Listener(SimKind::GSPro, 0);
    // With -1 the listener is not given a port of the test's choosing. The window is expected to
    // find it at 9090, so that port must be free on the machine.
    const auto protee = Listener(SimKind::ProTee, -1);
    ASSERT_NE(gspro, nullptr);
    ASSERT_NE(protee, nullptr);
    StatusWindowOptions rows;
    rows.settingsFile = settings;
    CSevrinDlg window(Bridge(kSenderGSpro, gspro->Port()), rows);
    window.show();
    auto* choice = window.findChild<QComboBox*>(QStringLiteral("simulatorChoice"));
    ASSERT_NE(choice, nullptr);
    QStringList names;
    for (int i = 0; i < choice->count(); ++i) names << choice->itemText(i);
    // The order counts, not just the names: one press of the Down key goes from index 0 to index
    // 1, and another test picks ProTee by the number 1.
    EXPECT_EQ(names, (QStringList{"GSPro", "ProTee", "E6 Connect", "Creative Golf"}));
    ASSERT_TRUE(WaitFor(window, "simulatorState", "Connected"));

    // The user picks the next entry.
    choice->setFocus();
    // A key press changes the entry the way a user does, so the combo box sends its activated
    // signal too. Setting the index from code would not send it.
    QTest::keyClick(choice, Qt::Key_Down);
    EXPECT_EQ(choice->currentText(), "ProTee");
    // ordered_json keeps the keys in file order, where plain json would sort them. The comparison
    // of the dump thus also proves that the order was left as it was.
    const nlohmann::ordered_json saved = nlohmann::ordered_json::parse(FileText(settings));
    EXPECT_EQ(
        saved.dump(),
        R"({"note":"kept","simulator":"protee","e6":{"developerId":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}})");
    EXPECT_TRUE(SettingsLines(log.Err()).empty());

    // The address is waited for before the state. "Connected" was already true of GSPro, so
    // waiting for the state alone could end before the switch had happened.
    EXPECT_TRUE(WaitFor(window, "simulatorDetail", "127.0.0.1:9090"));
    EXPECT_TRUE(WaitFor(window, "simulatorState", "Connected"));
    ASSERT_TRUE(DeviceConnected());
    server.SendToOpen(kBall);
    server.SendToOpen(kClub);
    // Only "100." is looked for, because 161 kph is a little over 100 mph and its decimals are not
    // zeros. This wait also gives the check below its meaning: the shot has arrived by then, so a
    // copy for GSPro is not merely late.
    EXPECT_TRUE(log.WaitUntil(
        [](const auto& out, const auto&) { return Received(out, "\"ballspeed\":\"100."); },
        std::chrono::milliseconds(kGenerousMs)));
    // GSPro heard nothing of the shot.
    EXPECT_FALSE(Received(log.Out(), "\"ContainsBallData\":true"));
    EXPECT_EQ(choice->currentText(), "ProTee");
}

TEST_F(SevrinWindowRowsTest, AChoiceThatCannotBeSavedIsStillMade) {
    const auto protee = Listener(SimKind::ProTee, -1);
    ASSERT_NE(protee, nullptr);
    StatusWindowOptions rows;
    // No file can be created in /proc, not even by root, so saving fails whoever runs the tests.
    rows.settingsFile = "/proc/sevrin.json";
    CSevrinDlg window(Bridge(kSenderGSpro, 1), rows);
    window.show();
    auto* choice = window.findChild<QComboBox*>(QStringLiteral("simulatorChoice"));
    ASSERT_NE(choice, nullptr);
    // The signal is sent by hand with index 1, ProTee. The window acts on it in the same call, so
    // the complaint can be compared on the next line without a wait.
    emit choice->activated(1);
    // The whole list is compared: one line, naming the file, what was not saved and the reason
    // from the system.
    EXPECT_EQ(SettingsLines(log.Err()),
              std::vector<std::string>{
                  "Settings file /proc/sevrin.json: the simulator choice is not saved: "
                  "cannot create a temporary file beside it: No such file or directory"});
    EXPECT_TRUE(WaitFor(window, "simulatorDetail", "127.0.0.1:9090"));
    EXPECT_TRUE(WaitFor(window, "simulatorState", "Connected"));
}

// Sharing as the settings asked, shown in its row with the menu item
// checked; the item turns it off and saves that.
TEST_F(SevrinWindowRowsTest, SharingRowAndMenuItem) {
    StatusWindowOptions rows;
    rows.settingsFile = folder.Path() + "/config/sevrin/sevrin.json";
    rows.frpActorIdFile = folder.Path() + "/state/frp-actor-id";
    FrpListen listen;
    // Port 0 lets the system choose, so the tests do not compete for a fixed port. The expected
    // texts can name only the part before the number.
    ASSERT_TRUE(FrpListen::Parse("0", listen));
    rows.frp.on = true;
    rows.frp.listen = listen;
    CSevrinDlg window(Bridge(kSenderE6, 1), rows);
    window.show();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Text(window, "sharingState").rfind("ws://127.0.0.1:", 0) == 0; },
        kGenerousMs))
        << Text(window, "sharingState");
    // Together with the prefix above this pins both ends of the text and leaves the chosen port
    // open between them.
    EXPECT_NE(Text(window, "sharingState").find("/frp, no program connected"), std::string::npos);
    using Sharing = StatusWindowModel::Sharing;
    ASSERT_NE(window.SharingAction(Sharing::ThisPc), nullptr);
    EXPECT_EQ(window.SharingAction(Sharing::ThisPc)->text().toStdString(), "This PC only");
    EXPECT_TRUE(window.SharingAction(Sharing::ThisPc)->isChecked());
    EXPECT_FALSE(window.SharingAction(Sharing::Off)->isChecked());
    EXPECT_TRUE(window.ShotHistoryButton()->isEnabled());
    EXPECT_TRUE(window.ShotHistoryAction()->isEnabled());

    // There is no wait after this: the checks need the sharing to be off, the row updated and the
    // file written by the time trigger() returns.
    window.SharingAction(Sharing::Off)->trigger();
    EXPECT_TRUE(window.SharingAction(Sharing::Off)->isChecked());
    EXPECT_FALSE(window.SharingAction(Sharing::ThisPc)->isChecked());
    EXPECT_EQ(Text(window, "sharingState"), "Off");
    // Nothing serves the page now.
    EXPECT_FALSE(window.ShotHistoryButton()->isEnabled());
    EXPECT_FALSE(window.ShotHistoryAction()->isEnabled());
    EXPECT_EQ(nlohmann::json::parse(FileText(rows.settingsFile))["frp"]["enabled"], false);
}

// "Shot history", the button and the menu item alike, opens the page at
// the port taken, through the window's browser seam.
TEST_F(SevrinWindowRowsTest, ShotHistoryOpensThePageInTheBrowser) {
    // Declared before the window because the callback below holds a reference to it; the window
    // goes first at the end of the test.
    std::vector<std::string> opened;
    StatusWindowOptions rows;
    rows.frpActorIdFile = folder.Path() + "/state/frp-actor-id";
    FrpListen listen;
    ASSERT_TRUE(FrpListen::Parse("0", listen));
    rows.frp.on = true;
    rows.frp.listen = listen;
    // Takes the place of starting a browser and reports success, so the test sees the exact URL
    // and nothing is opened on the desktop.
    rows.openInBrowser = [&opened](const std::string& url, std::string&) {
        opened.push_back(url);
        return true;
    };
    CSevrinDlg window(Bridge(kSenderE6, 1), rows);
    window.show();
    // The button becomes enabled once the page is served. Before that there is no port, and a
    // click would do nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.ShotHistoryButton()->isEnabled(); },
                                kGenerousMs));
    EXPECT_EQ(window.ShotHistoryButton()->text().toStdString(), "Shot history");
    window.ShotHistoryButton()->click();
    window.ShotHistoryAction()->trigger();
    // ASSERT and not EXPECT, since the lines below index into the list and need both entries.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], window.Model().PageUrl());
    EXPECT_EQ(opened[0].rfind("http://127.0.0.1:", 0), 0u) << opened[0];
    EXPECT_EQ(opened[1], opened[0]);
}

TEST_F(SevrinWindowRowsTest, MenuOpensTheLogFolderAndTheSettingsFile) {
    // Created before the window and so destroyed after it: while the window exists, a request to
    // open a file ends up here.
    UrlCatcher catcher;
    StatusWindowOptions rows;
    rows.logFile = folder.Path() + "/state/sevrin.log";
    rows.settingsFile = folder.Path() + "/config/sevrin/sevrin.json";
    CSevrinDlg window(Bridge(kSenderE6, 1), rows);
    window.show();

    // In the Help menu, above About.
    const auto* bar = window.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QMenu* help = bar->actions()[1]->menu();
    ASSERT_NE(help, nullptr);
    QStringList items;
    for (QAction* action : help->actions()) items << action->text();
    // The empty text is the separator between the file items and About. Comparing the full list
    // fixes the order as well.
    EXPECT_EQ(items, (QStringList{"Open log folder", "Open settings file", "",
                                  QString::fromUtf8("关于 Sevrin(&A)...")}));

    window.OpenLogFolderAction()->trigger();
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0],
              QUrl::fromLocalFile(QString::fromStdString(folder.Path() + "/state")));

    // No settings file yet: one is written for the simulator in use, then opened.
    window.OpenSettingsFileAction()->trigger();
    ASSERT_EQ(catcher.urls.size(), 2u);
    EXPECT_EQ(catcher.urls[1], QUrl::fromLocalFile(QString::fromStdString(rows.settingsFile)));
    // The file names "e6" because the bridge was started with that sender. The text is compared
    // exactly, with its two-space indent and the newline at the end.
    EXPECT_EQ(FileText(rows.settingsFile), "{\n  \"simulator\": \"e6\"\n}\n");
    // Reading and writing for the owner and nothing for group or others, 0600. The mask leaves
    // just the permission bits to compare.
    EXPECT_EQ(fs::status(rows.settingsFile).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    // An existing one is opened as it is.
    folder.Write("config/sevrin/sevrin.json", R"({"simulator":"protee"})");
    window.OpenSettingsFileAction()->trigger();
    ASSERT_EQ(catcher.urls.size(), 3u);
    EXPECT_EQ(catcher.urls[2], catcher.urls[1]);
    // The text written above has neither indent nor final newline, so a rewrite by the program
    // would show here even with the same content.
    EXPECT_EQ(FileText(rows.settingsFile), R"({"simulator":"protee"})");
    EXPECT_TRUE(SettingsLines(log.Err()).empty());
}

TEST_F(SevrinWindowRowsTest, MenuItemsWithoutAFileAreOff) {
    UrlCatcher catcher;
    CSevrinDlg window(Bridge(kSenderGSpro, 1));
    window.show();
    EXPECT_FALSE(window.OpenLogFolderAction()->isEnabled());
    EXPECT_FALSE(window.OpenSettingsFileAction()->isEnabled());
    // A disabled action ignores trigger(), so these calls must leave the catcher empty. This
    // covers the case where the state is right but the action would still open something.
    window.OpenLogFolderAction()->trigger();
    window.OpenSettingsFileAction()->trigger();
    EXPECT_TRUE(catcher.urls.empty());
}

// What GSPro says of its player is its own text, shown as it is: never as
// markup, and a long one never widens the window. Every label of the
// window is plain text.
TEST_F(SevrinWindowRowsTest, TheClubIsPlainTextAndALongOneNeverWidensTheWindow) {
    // A plain TCP server takes the place of the listener here, because the test has to write the
    // simulator's answers itself.
    test::LoopbackTcpServer gspro;
    StatusWindowOptions rows;
    rows.clubFile = folder.Path() + "/club";
    CSevrinDlg window(Bridge(kSenderGSpro, gspro.Port()), rows);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(DeviceConnected());
    ASSERT_TRUE(gspro.WaitForConnections(1));
    // Taken after the window is exposed and before any club text arrives, so it is the width that
    // each round below must keep.
    const int width = window.width();
    const auto* club = window.findChild<QLabel*>(QStringLiteral("club"));
    const auto* carry = window.findChild<QLabel*>(QStringLiteral("carry"));
    ASSERT_NE(club, nullptr);
    ASSERT_NE(carry, nullptr);
    // Two texts that would change size or load a picture if read as rich text, and one of 300 wide
    // letters that cannot fit the panel.
    const std::string cases[] = {
        "<font size=6 color=red>BIG</font>",
        "<img src=\"file:///usr/share/icons/hicolor/48x48/apps/x.png\">",
        "<b>" + std::string(300, 'W') + "</b>",
    };
    int round = 0;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        ++round;
        const std::string reply = nlohmann::json{{"Code", 201},
                                                 {"Message", "GSPro Player Information"},
                                                 {"Player", {{"Handed", "RH"}, {"Club", text}}}}
                                      .dump();
        ASSERT_TRUE(gspro.SendToClient(reply + "\n"));
        // The club must be known before the ball is sent, since the shot takes the club of that
        // moment. Twelve characters are enough to tell the rounds apart, for example "<font
        // size=6".
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Text(window, "simulatorDetail").find(text.substr(0, 12)) != std::string::npos; },
            kGenerousMs));
        // Each round has its own ShotID. 182.88 m / 0.9144 is exactly 200 yards, the carry
        // expected below.
        server.SendToOpen(Framed(R"({"Type":"Ball","Data":{"ShotID":")" + std::to_string(round) +
                                 R"(","Speed_kph":"161","FlightCarry_meters":"182.88"}})"));
        // Only the start is compared, as a long text is cut in the label. The first four
        // characters, "<fon", "<img" and "<b>W", differ from round to round, so the label of an
        // earlier shot does not end the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Text(window, "club").rfind(text.substr(0, 4), 0) == 0; },
                                    kGenerousMs));
        // Lets a pending layout run before the sizes are measured; a window that grows late would
        // otherwise pass.
        QApplication::processEvents();
        EXPECT_EQ(club->textFormat(), Qt::PlainText);
        EXPECT_EQ(Text(window, "carry"), "200.0 yd");
        // Drawn in the panel's own font, one line high.
        EXPECT_LE(club->sizeHint().height(), carry->sizeHint().height());
        EXPECT_EQ(window.width(), width);
    }
    // The ellipsis is three bytes in UTF-8, so the last three bytes are compared. The label holds
    // the text of the last round, the one that had to be cut.
    EXPECT_EQ(Text(window, "club").substr(Text(window, "club").size() - 3), "\u2026");
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

// The club picked in the window is the shot's when no simulator names one,
// and is kept for the next start.
TEST_F(SevrinWindowRowsTest, TheClubPickedIsTheShotsAndIsKeptForTheNextStart) {
    const auto gspro = Listener(SimKind::GSPro, 0);
    ASSERT_NE(gspro, nullptr);
    StatusWindowOptions rows;
    rows.clubFile = folder.Path() + "/state/club";
    {
        // The block ends the first window before the file is read and the second window starts, as
        // a restart of the program would.
        CSevrinDlg window(Bridge(kSenderGSpro, gspro->Port()), rows);
        window.show();
        ASSERT_TRUE(DeviceConnected());
        auto* choice = window.findChild<QComboBox*>(QStringLiteral("clubChoice"));
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->currentText().toStdString(), "No club");
        // Looked up by its data, "PW", and not by its position, so a change to the club list does
        // not break the test. findData gives -1 when there is no such entry.
        const int pw = choice->findData(QStringLiteral("PW"));
        ASSERT_GE(pw, 0);
        EXPECT_EQ(choice->itemText(pw).toStdString(), "Pitching wedge");
        // Setting the index changes the display but does not send activated, which stands for the
        // user's own choice. That is why the signal follows by hand.
        choice->setCurrentIndex(pw);
        emit choice->activated(pw);
        server.SendToOpen(kBall);
        ASSERT_TRUE(WaitFor(window, "club", "PW"));
    }
    // The empty "handed" line is part of the format: the value is written even when nobody has
    // named one.
    EXPECT_EQ(FileText(folder.Path() + "/state/club"), "club=PW\nhanded=\n");
    CSevrinDlg again(Bridge(kSenderGSpro, gspro->Port()), rows);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.findChild<QComboBox*>(QStringLiteral("clubChoice"))->currentText().toStdString(),
              "Pitching wedge");
}

// Run at 100 % and, as its own CTest case, with QT_SCALE_FACTOR=2.
TEST_F(SevrinWindowRowsTest, TheRowsFitBelowTheOldControlsWithoutOverlap) {
    CSevrinDlg window(Bridge(kSenderGSpro, 1));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Long texts: GSPro's error messages are its own and may run to lines.
    window.findChild<QLabel*>(QStringLiteral("simulatorDetail"))
        ->setText(QStringLiteral("127.0.0.1:65535, Connection refused (error 111), player RH, "
                                 "club DR, last error 501: ") +
                  QStringLiteral("the player is not ready for a shot yet; ").repeated(4));
    window.findChild<QLabel*>(QStringLiteral("notDelivered"))
        ->setText(QStringLiteral("This shot did not reach Creative Golf: sending it failed"));
    window.findChild<QLabel*>(QStringLiteral("simulatorState"))
        ->setText(QStringLiteral("Not Connected"));
    // The texts above only ask for a new layout. It has to run before any position is read, or the
    // boxes would be those of the short texts.
    QApplication::processEvents();

    const char* fixed[] = {"logo", "stateCaption", "statusText"};
    const char* added[] = {"simulatorCaption", "simulatorChoice", "simulatorState",
                           "simulatorDetail",  "lastShot",        "clubCaption",
                           "clubChoice",       "testShot"};
    std::vector<std::pair<std::string, QRect>> boxes;
    const QRect inside = window.rect();
    for (const char* name : fixed) {
        const auto* w = window.findChild<QWidget*>(QString::fromUtf8(name));
        ASSERT_NE(w, nullptr) << name;
        // Widgets may sit in different parents, so each corner is mapped to the window. Only then
        // can the rectangles be compared with each other.
        boxes.emplace_back(name, QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
    }
    for (const char* name : added) {
        const auto* w = window.findChild<QWidget*>(QString::fromUtf8(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->isVisible()) << name;
        const QRect box(w->mapTo(&window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(box)) << name;
        // Nothing squeezed below what it asks for (at its width, for what
        // wraps its text).
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
        // A label that wraps needs more height the narrower it is, so it is asked for the height
        // at its real width. For the others the minimum hint is enough.
        EXPECT_GE(w->height(), w->hasHeightForWidth() ? w->heightForWidth(w->width())
                                                      : w->minimumSizeHint().height())
            << name;
        boxes.emplace_back(name, box);
    }
    // The old controls keep their old places (the logo has always reached
    // into the caption's box); each new one stays clear of all the others.
    const std::size_t firstAdded = std::size(fixed);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Starting at 3 or later skips the pairs among the three fixed widgets and keeps the rest.
        // For i = 0, 1 and 2 the loop starts at j = 3, for i = 3 at j = 4; with 11 boxes, 52 of
        // the 55 pairs are checked.
        for (std::size_t j = std::max(i + 1, firstAdded); j < boxes.size(); ++j) {
            EXPECT_FALSE(boxes[i].second.intersects(boxes[j].second))
                << boxes[i].first << " and " << boxes[j].first;
        }
    }
    // The shot values within their panel, each wide enough for its text.
    const auto* panel = window.findChild<QGroupBox*>(QStringLiteral("lastShot"));
    for (const char* name :
         {"ballSpeed", "launchAngle", "direction", "totalSpin", "spinAxis", "clubSpeed", "carry"}) {
        // Searched from the panel and not from the window, so a value label that had been moved
        // elsewhere would be reported as missing.
        auto* value = panel->findChild<QLabel*>(QString::fromUtf8(name));
        ASSERT_NE(value, nullptr) << name;
        // One long text for all values, with sign, decimals and unit, so the columns are tested
        // with more than a usual shot puts in them.
        value->setText(QString::fromUtf8("-188.8 mph"));
    }
    QApplication::processEvents();
    for (QLabel* value : panel->findChildren<QLabel*>()) {
        // A wrapping label can break its text, so its size hint is no lower limit for the width.
        // The position check below uses the panel's own coordinates, which is what geometry()
        // gives for its direct children.
        if (value->wordWrap()) continue;
        EXPECT_TRUE(panel->contentsRect().contains(value->geometry()))
            << value->objectName().toStdString();
        EXPECT_GE(value->width(), value->sizeHint().width()) << value->text().toStdString();
    }
}

// The bridge reports from its threads until the window closes; the window
// detaches before its widgets go, so nothing arrives at a widget that is gone.
TEST_F(SevrinWindowRowsTest, ClosingWhileTheDeviceTalksLeavesNothingBehind) {
    const auto gspro = Listener(SimKind::GSPro, 0);
    ASSERT_NE(gspro, nullptr);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto window = std::make_unique<CSevrinDlg>(Bridge(kSenderGSpro, gspro->Port()));
        window->show();
        ASSERT_TRUE(DeviceConnected());
        // Twenty shots are sent without waiting for the window, so that reports are still under
        // way when it closes.
        for (int i = 0; i < 20; ++i) {
            server.SendToOpen(kBall);
            server.SendToOpen(kClub);
        }
        // Waits of 0, 20 and 40 ms make the three rounds close at different points in the stream
        // of shots; the first closes at once.
        QTest::qWait(round * 20);
        window->close();
        // Checked directly after close(), without a wait: closing must not return before the
        // bridge has stopped. The window object itself still exists here, so its button can be
        // examined too.
        EXPECT_TRUE(window->Model().BridgeStopped());
        EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("testShot"))->isEnabled());
        window.reset();
        // Any wake still queued for the window went with it.
        QApplication::processEvents();
        // The old link must be gone before the next round, or DeviceConnected() could be satisfied
        // by it and the shots would miss the new window.
        ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.openNow == 0; }));
    }
}

}  // namespace
}  // namespace sevrin

#include "SevrinWindowRowsTest.moc"
