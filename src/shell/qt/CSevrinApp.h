#pragma once

#include <QApplication>

#include "core/MainProcessOptions.h"

namespace sevrin {

// The application object: names the program for the desktop, gives every
// window the icon, and runs the status window until it is closed or the
// session asks the program to end.
class CSevrinApp : public QApplication {
    Q_OBJECT
public:
    // argc and argv must outlive the object.
    CSevrinApp(int& argc, char** argv);

    // Shows the status window modally; the bridge has stopped when this
    // returns. The result is the process's exit status.
    int Run(MainProcessOptions options);
};

}  // namespace sevrin
