#pragma once

#include <string>

#include <QApplication>
#include <memory>

#include "core/MainProcessOptions.h"
#include "shell/StatusWindowModel.h"

class QDialog;

namespace sevrin {
namespace platform {
class StopOnSignal;
}

// The application object: names the program for the desktop, gives every
// window the icon, and runs the status window until it is closed or the
// session asks the program to end.
class CSevrinApp : public QApplication {
    Q_OBJECT
public:
    // argc, argv and stop must outlive the object; stop turns SIGTERM at
    // logout (or Ctrl+C in a terminal) into closing the open windows.
    CSevrinApp(int& argc, char** argv, platform::StopOnSignal& stop);

    // Shows the status window modally; the bridge has stopped when this
    // returns. The result is the process's exit status.
    int Run(MainProcessOptions options, StatusWindowOptions window = {});

    // Tells the user, in a modal box, that a bridge of theirs already runs
    // elsewhere, so this copy does not start one. The process's exit status.
    // text: another bridge of this machine may be named instead.
    int ReportBridgeRunningElsewhere(const std::string& text = BridgeRunningElsewhereText());

    static const char* BridgeRunningElsewhereText();

private:
    // Until the returned object goes, a stop signal closes every window and
    // ends the dialog's loop.
    std::unique_ptr<QObject> EndOnStopSignal(QDialog& dialog);

    platform::StopOnSignal& m_stop;
};

}  // namespace sevrin
