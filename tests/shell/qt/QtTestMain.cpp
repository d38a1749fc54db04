// GoogleTest with the program's own application object, so that the window
// tests see what the desktop app sees.
#include <gtest/gtest.h>

#include <string>

#include "platform/StopOnSignal.h"
#include "shell/qt/CSevrinApp.h"

int main(int argc, char** argv) {
    // Listing the tests needs no display.
    bool listOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0) listOnly = true;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (listOnly) return RUN_ALL_TESTS();
    // As the program does: before Qt starts any thread.
    sevrin::platform::StopOnSignal stopSignal;
    sevrin::CSevrinApp app(argc, argv, stopSignal);
    return RUN_ALL_TESTS();
}
