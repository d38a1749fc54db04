/*
 * Sets HOME and the three XDG variables to fixed values and compares the folders that
 * UserFolders::Current() derives from them. An absolute XDG value wins, anything else falls back
 * to a default below HOME, and with neither the folder is an empty string. A second test checks
 * which naming the system reports.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/UserFolders.h"

namespace sevrin::platform {
namespace {

// Each test is a process of its own under CTest: the environment it changes
// is nobody else's.
void Set(const char* name, const char* value) {
    // Null removes the variable, which differs from setting it to an empty string; the cases use
    // both.
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

TEST(UserFoldersTest, BaseDirectoriesOrTheirDefaultsBelowHome) {
    struct Case {
        const char* what;
        const char* home;
        const char* configHome;
        const char* stateHome;
        const char* dataHome;
        UserFolders expected;
    };
    const std::vector<Case> cases = {
        {"defaults below home", "/home/g", nullptr, nullptr, nullptr,
         {"/home/g/.config/sevrin", "/home/g/.local/state/sevrin",
          "/home/g/.local/share/sevrin"}},
        {"the variables win", "/home/g", "/c", "/s", "/d", {"/c/sevrin", "/s/sevrin", "/d/sevrin"}},
        {"relative or empty values are ignored", "/home/g", "rel", "", "./d",
         {"/home/g/.config/sevrin", "/home/g/.local/state/sevrin",
          "/home/g/.local/share/sevrin"}},
        {"no home and no variables: none", nullptr, nullptr, nullptr, nullptr, {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four are set or removed in every round, so nothing carries over from the case
        // before. In the third case "rel", "" and "./d" all lead to the defaults below /home/g.
        Set("HOME", c.home);
        Set("XDG_CONFIG_HOME", c.configHome);
        Set("XDG_STATE_HOME", c.stateHome);
        Set("XDG_DATA_HOME", c.dataHome);
        const UserFolders folders = UserFolders::Current();
        EXPECT_EQ(folders.config, c.expected.config);
        EXPECT_EQ(folders.state, c.expected.state);
        EXPECT_EQ(folders.data, c.expected.data);
    }
}

}  // namespace
}  // namespace sevrin::platform

namespace sevrin::platform {
namespace {

// The help texts then name $XDG_CONFIG_HOME and the others.
TEST(UserFoldersTest, NamedByTheXdgVariables) {
    EXPECT_EQ(UserFolders::SystemNaming(), UserFolders::Naming::Xdg);
}

}  // namespace
}  // namespace sevrin::platform
