/*
 * Sets APPDATA and LOCALAPPDATA as wide strings and compares the UTF-8 folders that
 * UserFolders::Current() derives from them. Settings go below the first; state and data share one
 * folder below the second. A root that is unset or not absolute gives an empty string, and a
 * second test checks which naming the system reports.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/UserFolders.h"

namespace sevrin::platform {
namespace {

// Each test is a process of its own under CTest: the environment it changes
// is nobody else's.
void Set(const wchar_t* name, const wchar_t* value) {
    ::SetEnvironmentVariableW(name, value);
}

TEST(UserFoldersWin32Test, RoamingForSettingsLocalForStateAndData) {
    struct Case {
        const char* what;
        const wchar_t* appData;
        const wchar_t* localAppData;
        UserFolders expected;
    };
    const std::vector<Case> cases = {
        {"the usual roots",
         L"C:\\Users\\g\\AppData\\Roaming",
         L"C:\\Users\\g\\AppData\\Local",
         {"C:\\Users\\g\\AppData\\Roaming\\Sevrin", "C:\\Users\\g\\AppData\\Local\\Sevrin",
          "C:\\Users\\g\\AppData\\Local\\Sevrin"}},
        {"a trailing separator is not doubled",
         L"D:\\roam\\",
         L"D:/local/",
         {"D:\\roam\\Sevrin", "D:/local/Sevrin", "D:/local/Sevrin"}},
        {"network roots",
         L"\\\\srv\\home\\g",
         L"\\\\srv\\local\\g",
         {"\\\\srv\\home\\g\\Sevrin", "\\\\srv\\local\\g\\Sevrin", "\\\\srv\\local\\g\\Sevrin"}},
        {"relative or drive-relative values are ignored", L"AppData", L"C:local", {"", "", ""}},
        {"unset: none", nullptr, nullptr, {"", "", ""}},
        {"non-ASCII names come back as UTF-8",
         L"C:\\Users\\J\u00f6rg",
         nullptr,
         {"C:\\Users\\J\xc3\xb6rg\\Sevrin", "", ""}},
    };
    // Each root is judged by itself: in the last case the unset local root empties state and data,
    // while config is still filled. There the single UTF-16 unit 00f6 comes back as the two bytes
    // c3 b6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Null deletes the variable, so no value from the case before remains.
        Set(L"APPDATA", c.appData);
        Set(L"LOCALAPPDATA", c.localAppData);
        const UserFolders folders = UserFolders::Current();
        EXPECT_EQ(folders.config, c.expected.config);
        // Slashes stay as given: "D:/local/" becomes "D:/local/Sevrin", with its own trailing
        // slash as the separator.
        EXPECT_EQ(folders.state, c.expected.state);
        EXPECT_EQ(folders.data, c.expected.data);
    }
}

}  // namespace
}  // namespace sevrin::platform

namespace sevrin::platform {
namespace {

// The help texts then name %APPDATA% and %LOCALAPPDATA%.
TEST(UserFoldersWin32Test, NamedByTheWindowsVariables) {
    EXPECT_EQ(UserFolders::SystemNaming(), UserFolders::Naming::Windows);
}

}  // namespace
}  // namespace sevrin::platform
