// GoogleTest with the program's own application object, so that the window
// tests see what the desktop app sees.
#include <gtest/gtest.h>

#include <string>

#include "shell/qt/CSevrinApp.h"

int main(int argc, char** argv) {
    // Listing the tests needs no display.
    bool listOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0) listOnly = true;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (listOnly) return RUN_ALL_TESTS();
    sevrin::CSevrinApp app(argc, argv);
    return RUN_ALL_TESTS();
}
