#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/Version.h"
#include "fixtures/DeviceNetworkPresent.h"
#include "fixtures/FakeDeviceDiscovery.h"
#include "fixtures/LogCapture.h"
#include "shell/QuietSender.h"
#include "shell/qt/AppArtwork.h"
#include "shell/qt/CAboutDlg.h"
#include "shell/qt/CSevrinApp.h"
#include "shell/qt/CSevrinDlg.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
// An upper limit, not a delay: the wait that uses it returns as soon as its condition holds, so a
// large value costs time only when a test fails.
constexpr int kGenerousMs = 10000;

// Looks the label up by object name. A missing label gives a marker text instead of a null
// dereference, so the comparison fails with a readable message and the test goes on.
QString Text(const QWidget& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(QString::fromUtf8(name));
    return label ? label->text() : QStringLiteral("<no label>");
}

// Calls the step on the modal window once it is up, so that a test can drive
// a dialog run with exec(); closes every modal window if none shows in time,
// so a failure never hangs the suite.
void WhenModalShows(std::function<void(QWidget*)> step) {
    // Owned by the application because the timer must outlive this call, which returns at once. It
    // fires only while an event loop runs, and the nested loop of exec() is one.
    auto* poll = new QTimer(qApp);
    // The ten seconds count from this call, not from the moment the dialog is opened.
    auto started =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    QObject::connect(poll, &QTimer::timeout, [poll, step, started] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool late = std::chrono::steady_clock::now() - *started > 10s;
        if (modal && modal->isVisible()) {
            // Stopped before the step runs, since a step may open a further dialog with a loop of
            // its own, and this poll must not call the step again on that one. The timer is
            // deleted later because its own signal is still being delivered here.
            poll->stop();
            poll->deleteLater();
            step(modal);
        } else if (late) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no modal window showed";
            for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        }
    });
    poll->start(10);
}

// Each test gets a new device and log capture. The windows are locals of the test bodies, so they
// are gone before the device and the log they use.
class SevrinWindowTest : public ::testing::Test {
protected:
    // Builds options that tie the bridge to this test's device alone. The device must be bound
    // before this is called, because its port is read here.
    MainProcessOptions LoopbackBridge() {
        MainProcessOptions options;
        options.senderFactory = [](SenderKind) { return std::make_unique<test::QuietSender>(); };
        // Short, so that tests soon see requests. The 300 ms of DeviceHearsNoMore span six such
        // intervals (6 x 50), enough to notice a bridge that goes on sending.
        options.intervalMs = 50;
        options.addressFile = "/nonexistent/ipCfg.json";
        options.discoveryTargets = {"127.0.0.1"};
        options.firstLocalPort = 0;
        // The device was created with port 0, which lets the system choose, so the real port is
        // known only from the device itself.
        options.udp.destPort = device.Port();
        options.isAdministrator = [] { return false; };
        options.adapterLayer = test::DeviceNetworkPresent();
        return options;
    }

    // Whether the device hears nothing more from the bridge for a while.
    bool DeviceHearsNoMore() {
        // Compares the count before and after a plain sleep. No Qt events are processed meanwhile,
        // so only work on other threads can raise the count. One more request is enough to return
        // false.
        const std::size_t before = device.RequestCount();
        std::this_thread::sleep_for(300ms);
        return device.RequestCount() == before;
    }

    // A fatal failure here keeps the test body from running, so no test waits for a device that
    // never got its port.
    void SetUp() override { ASSERT_TRUE(device.Bound()); }

    test::FakeDeviceDiscovery device{"127.0.0.1", 0};
    test::LogCapture log;
};

// Separates what the constructor does from what show() does: the first leaves the log empty and
// the status at its initial text, the second logs "init" and sets the real state. No event loop
// runs between show() and the status check, so the update has to be made directly.
TEST_F(SevrinWindowTest, ShowsItsFixedTextsAndNotConnectedAtOnce) {
    CSevrinDlg window(LoopbackBridge());
    EXPECT_EQ(Text(window, "statusText"), "Disconnect");
    EXPECT_TRUE(log.Out().empty());

    window.show();
    // Before any event is processed or any timer fires.
    EXPECT_EQ(Text(window, "statusText"), "Not Connected");
    EXPECT_EQ(log.Out(), std::vector<std::string>{"init"});
    EXPECT_EQ(window.windowTitle(), "DravixForGSPro-" SEVRIN_VERSION);
    EXPECT_EQ(Text(window, "stateCaption"), "Dravix Connect State");
    EXPECT_FALSE(window.windowIcon().isNull());

    const auto* logo = window.findChild<QLabel*>(QStringLiteral("logo"));
    ASSERT_NE(logo, nullptr);
    const QPixmap picture = logo->pixmap();
    ASSERT_FALSE(picture.isNull());
    // Measured in device-independent pixels, so a picture of 460 x 116 with a pixel ratio of 2
    // also counts as 230 x 58.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(230, 58));
    EXPECT_EQ(logo->size(), QSize(230, 58));

    // The same About item in the menu bar and in the context menu; the
    // window's own item beside it.
    EXPECT_EQ(window.AboutAction()->text(), QString::fromUtf8("关于 Sevrin(&A)..."));
    EXPECT_TRUE(window.ContextMenu()->actions().contains(window.AboutAction()));
    const auto* bar = window.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList items;
    for (QAction* action : bar->actions()) items << action->text();
    EXPECT_EQ(items, (QStringList{"HalvoranGolf", "&Help", "&Sharing"}));
    // Index 1 is "&Help" in the list compared above. The check after this looks for the same
    // QAction object that the context menu holds, so a change to its text or handler reaches both
    // menus.
    ASSERT_NE(bar->actions()[1]->menu(), nullptr);
    EXPECT_TRUE(bar->actions()[1]->menu()->actions().contains(window.AboutAction()));

    // The bridge was started by the window.
    EXPECT_TRUE(device.WaitForRequests(1));
}

TEST_F(SevrinWindowTest, StatusFollowsTheBridgeOnceASecond) {
    CSevrinDlg window(LoopbackBridge());
    window.show();
    // Two requests without an answer show that the bridge is already at work, so the status below
    // is the result of silence and not of a bridge that has yet to start.
    ASSERT_TRUE(device.WaitForRequests(2));
    // A silent device: a refresh (or more) later the window still says so.
    QTest::qWait(1200);
    EXPECT_EQ(Text(window, "statusText"), "Not Connected");

    device.AnswerWith("127.0.0.1", 1);
    // qWaitFor keeps processing events between its checks, which lets the window's refresh run; a
    // plain sleep would leave the old text in place.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Text(window, "statusText") == "Connected"; }, kGenerousMs));
}

TEST_F(SevrinWindowTest, EnterNeverClosesTheWindowEscAndTheCloseBoxStopTheBridge) {
    struct Case {
        const char* how;
        std::function<void(CSevrinDlg&)> close;
    };
    const Case cases[] = {
        {"Esc", [](CSevrinDlg& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"close box", [](CSevrinDlg& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        CSevrinDlg window(LoopbackBridge());
        // Has to exist before the window can close, because a spy records only signals sent after
        // it was made.
        QSignalSpy finished(&window, &QDialog::finished);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Relative to the current count because both cases share one device: if the first case
        // left it at 4 requests, the second must wait for the fifth, not be satisfied by the old
        // ones.
        ASSERT_TRUE(device.WaitForRequests(device.RequestCount() + 1));

        // Return is the key of the main block and Enter that of the keypad. A QDialog treats both
        // as a press of its default button, so both are tried.
        QTest::keyClick(&window, Qt::Key_Return);
        QTest::keyClick(&window, Qt::Key_Enter);
        QTest::qWait(50);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(finished.count(), 0);
        EXPECT_FALSE(window.Model().BridgeStopped());

        // The close call returns only after the bridge has stopped, as the checks below require,
        // so the time measured includes the stop. It is recorded in the test report and not
        // checked against a limit.
        const auto before = std::chrono::steady_clock::now();
        c.close(window);
        const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - before)
                                .count();
        ::testing::Test::RecordProperty(
            std::string("stop_ms_") + (c.how[0] == 'E' ? "esc" : "close"),
            static_cast<int>(stopMs));
        EXPECT_FALSE(window.isVisible());
        // Fatal, because the next line reads the first recorded signal and there must be one.
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][0].toInt(), QDialog::Rejected);
        // Closing the window stops the bridge there and then.
        EXPECT_TRUE(window.Model().BridgeStopped());
        EXPECT_TRUE(DeviceHearsNoMore());
    }
}

TEST_F(SevrinWindowTest, AboutBoxOpensFromTheMenuAndClosesByConfirmOrEsc) {
    CSevrinDlg window(LoopbackBridge());
    window.show();
    struct Case {
        const char* how;
        std::function<void()> open;
        std::function<void(QWidget*)> close;
    };
    const Case cases[] = {
        {"menu item, Confirm", [&] { window.AboutAction()->trigger(); },
         [](QWidget* about) {
             auto* confirm = about->findChild<QPushButton*>(QStringLiteral("confirm"));
             ASSERT_NE(confirm, nullptr);
             EXPECT_EQ(confirm->text(), "Confirm");
             // Return presses the default button of a dialog, which is how the "Enter" case below
             // closes the box.
             EXPECT_TRUE(confirm->isDefault());
             QTest::mouseClick(confirm, Qt::LeftButton);
         }},
        {"menu item, Esc", [&] { window.AboutAction()->trigger(); },
         [](QWidget* about) { QTest::keyClick(about, Qt::Key_Escape); }},
        {"menu item, Enter", [&] { window.AboutAction()->trigger(); },
         [](QWidget* about) { QTest::keyClick(about, Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        bool seen = false;
        // Armed before the box is opened, because c.open() does not return until the box is
        // closed. The locals captured by reference therefore stay alive while the step uses them.
        WhenModalShows([&](QWidget* modal) {
            auto* about = qobject_cast<CAboutDlg*>(modal);
            ASSERT_NE(about, nullptr);
            // A failed ASSERT in a lambda leaves only the lambda. This flag, set after the cast,
            // tells the test itself that the right kind of dialog appeared.
            seen = true;
            EXPECT_EQ(about->windowTitle(), "About DravixForCreativeGolf");
            EXPECT_EQ(Text(*about, "versionLine"), QString::fromUtf8("Sevrin，" SEVRIN_VERSION " 版"));
            EXPECT_FALSE(Text(*about, "secondLine").isEmpty());
            const auto* icon = about->findChild<QLabel*>(QStringLiteral("icon"));
            ASSERT_NE(icon, nullptr);
            EXPECT_FALSE(icon->pixmap().isNull());
            c.close(about);
        });
        c.open();  // returns when the box has closed
        EXPECT_TRUE(seen);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(window.isVisible());
    }
}

TEST_F(SevrinWindowTest, TheWindowsOwnMenuItemDoesNothing) {
    CSevrinDlg window(LoopbackBridge());
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    window.MenuItemAction()->trigger();
    // Gives a reaction that was queued rather than made at once time to show before the checks.
    QTest::qWait(50);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(window.Model().BridgeStopped());
}

// The whole application run: the window shows, and Esc or SIGTERM (logout)
// ends the run with the bridge stopped and status 0.
TEST_F(SevrinWindowTest, RunEndsByEscOrTerminationSignalWithTheBridgeStopped) {
    // The program that runs these tests has to create a CSevrinApp as its application object; a
    // plain QApplication fails here.
    auto* app = qobject_cast<CSevrinApp*>(qApp);
    ASSERT_NE(app, nullptr);
    // A null locale only queries. On Unix, QApplication adopts the locale of the environment,
    // which could bring a decimal comma into numbers formatted by the C library.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(QApplication::organizationName(), "Halvoran");

    struct Case {
        const char* how;
        std::function<void(QWidget*)> end;
    };
    // raise() delivers the signal to the test program itself. It survives only because the running
    // application handles SIGTERM, whose default action is to end the process.
    const Case cases[] = {
        {"Esc", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"SIGTERM", [](QWidget*) { std::raise(SIGTERM); }},
        // Logout while the About box is open ends both.
        {"SIGTERM over the About box",
         [](QWidget* window) {
             auto* dialog = qobject_cast<CSevrinDlg*>(window);
             ASSERT_NE(dialog, nullptr);
             // Starts the polling from inside the loop of the About box. The main window is modal
             // in this run too, so the poll has to find the box on top of it and not the window.
             QTimer::singleShot(0, [] {
                 WhenModalShows([](QWidget* about) {
                     EXPECT_NE(qobject_cast<CAboutDlg*>(about), nullptr);
                     std::raise(SIGTERM);
                 });
             });
             // Blocks until the signal raised above has closed the box.
             dialog->ShowAbout();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Taken anew for each case, since the device keeps counting across the three runs.
        const std::size_t before = device.RequestCount();
        WhenModalShows([&](QWidget* window) {
            EXPECT_EQ(window->windowTitle(), "DravixForGSPro-" SEVRIN_VERSION);
            // Only end the run once the bridge is at work.
            ASSERT_TRUE(device.WaitForRequests(before + 1));
            c.end(window);
        });
        // The same application object runs three times, so a quit or signal that ended one run
        // must not carry over and end the next before its window is up.
        EXPECT_EQ(app->Run(LoopbackBridge()), 0);
        EXPECT_TRUE(DeviceHearsNoMore());
    }
}

// Started while a headless bridge of this user runs: a box says so, and
// whatever closes it (the user or logout) ends the program with status 0,
// without a bridge of its own.
TEST_F(SevrinWindowTest, BridgeRunningElsewhereIsReportedInABoxThatAnyEndCloses) {
    auto* app = qobject_cast<CSevrinApp*>(qApp);
    ASSERT_NE(app, nullptr);
    struct Case {
        const char* how;
        std::function<void(QWidget*)> end;
    };
    const Case cases[] = {
        {"OK", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }},
        {"Esc", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"SIGTERM", [](QWidget*) { std::raise(SIGTERM); }},
        {"SIGHUP", [](QWidget*) { std::raise(SIGHUP); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        bool seen = false;
        // Armed first, as ReportBridgeRunningElsewhere() blocks until the box has closed.
        WhenModalShows([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->text(), "A Sevrin bridge is already running for this user.");
            c.end(box);
        });
        EXPECT_EQ(app->ReportBridgeRunningElsewhere(), 0);
        EXPECT_TRUE(seen);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // Checked after the loop, so the absence of requests and of log lines covers all four ways to
    // close the box.
    EXPECT_EQ(device.RequestCount(), 0u);
    EXPECT_TRUE(log.All().empty());
}

}  // namespace
}  // namespace sevrin
