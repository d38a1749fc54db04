#include "shell/qt/CSevrinApp.h"

#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <clocale>
#include <utility>

#include "platform/StopOnSignal.h"
#include "shell/DesktopLaunch.h"
#include "shell/qt/AppArtwork.h"
#include "shell/qt/CSevrinDlg.h"

namespace sevrin {

CSevrinApp::CSevrinApp(int& argc, char** argv, platform::StopOnSignal& stop)
    : QApplication(argc, argv), m_stop(stop) {
    // Qt has just set the C locale from the environment; the bridge reads
    // and writes numbers with the C library and needs the "C" decimal point.
    std::setlocale(LC_NUMERIC, "C");
    setOrganizationName(QStringLiteral("Halvoran"));
    setApplicationName(QStringLiteral("Sevrin"));
    setApplicationVersion(QString::fromUtf8(DesktopLaunch::kVersion));
    // The installed desktop file's name: Wayland matches the window to it.
    setDesktopFileName(QStringLiteral("invalid.sevrin.Sevrin"));
    setWindowIcon(AppArtwork::Icon());
}

std::unique_ptr<QObject> CSevrinApp::EndOnStopSignal(QDialog& dialog) {
    const auto end = [this, &dialog] {
        if (m_stop.Take() == 0) return;
        // An open About box would keep its own loop running.
        closeAllWindows();
        dialog.reject();
    };
    if (m_stop.Descriptor() >= 0) {
        auto notifier =
            std::make_unique<QSocketNotifier>(m_stop.Descriptor(), QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, &dialog, end);
        return notifier;
    }
    // Without the descriptor the signal still waits, blocked, to be taken.
    auto poll = std::make_unique<QTimer>();
    connect(poll.get(), &QTimer::timeout, &dialog, end);
    poll->start(100);
    return poll;
}

int CSevrinApp::Run(MainProcessOptions options, StatusWindowOptions window) {
    // The close box's path, so the bridge stops in order and removes what it
    // added.
    CSevrinDlg dialog(std::move(options), std::move(window));
    const auto watch = EndOnStopSignal(dialog);
    dialog.exec();
    return 0;
}

const char* CSevrinApp::BridgeRunningElsewhereText() {
    return "A Sevrin bridge is already running for this user.";
}

int CSevrinApp::ReportBridgeRunningElsewhere(const std::string& text) {
    QMessageBox box(QMessageBox::Information, applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok);
    const auto watch = EndOnStopSignal(box);
    box.exec();
    return 0;
}

}  // namespace sevrin
