#include "shell/qt/CSevrinApp.h"

#include <QSocketNotifier>
#include <clocale>
#include <memory>
#include <utility>

#include "platform/ShutdownSignals.h"
#include "shell/DesktopLaunch.h"
#include "shell/qt/AppArtwork.h"
#include "shell/qt/CSevrinDlg.h"

namespace sevrin {

CSevrinApp::CSevrinApp(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt has just set the C locale from the environment; the bridge reads
    // and writes numbers with the C library and needs the "C" decimal point.
    std::setlocale(LC_NUMERIC, "C");
    setOrganizationName(QStringLiteral("Halvoran"));
    setApplicationName(QStringLiteral("Sevrin"));
    setApplicationVersion(QString::fromUtf8(DesktopLaunch::kVersion));
    setDesktopFileName(QStringLiteral("sevrin"));
    setWindowIcon(AppArtwork::Icon());
}

int CSevrinApp::Run(MainProcessOptions options) {
    CSevrinDlg dialog(std::move(options));

    // SIGTERM at logout (or Ctrl+C in a terminal) closes the window like the
    // close box, so the bridge stops in order and removes what it added.
    std::unique_ptr<QSocketNotifier> shutdownNotifier;
    const int signalDescriptor = platform::ShutdownSignalDescriptor();
    if (signalDescriptor >= 0) {
        shutdownNotifier =
            std::make_unique<QSocketNotifier>(signalDescriptor, QSocketNotifier::Read);
        connect(shutdownNotifier.get(), &QSocketNotifier::activated, &dialog,
                [&dialog, signalDescriptor] {
                    platform::DrainShutdownSignals(signalDescriptor);
                    // An open About box would keep its own loop running.
                    closeAllWindows();
                    dialog.reject();
                });
    }

    dialog.exec();
    return 0;
}

}  // namespace sevrin
