#include "platform/UserFolders.h"

#include <cstdlib>

namespace sevrin::platform {
namespace {

// $VARIABLE, else $HOME/fallback; the folder named after the program below
// it. Relative values do not count: the base directory rules allow only
// absolute paths, and a relative one would follow the working directory.
std::string Folder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return std::string(value) + "/sevrin";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/" + fallback + "/sevrin";
    return {};
}

}  // namespace

UserFolders UserFolders::Current() {
    UserFolders folders;
    folders.config = Folder("XDG_CONFIG_HOME", ".config");
    folders.state = Folder("XDG_STATE_HOME", ".local/state");
    folders.data = Folder("XDG_DATA_HOME", ".local/share");
    return folders;
}

UserFolders::Naming UserFolders::SystemNaming() {
    return Naming::Xdg;
}

}  // namespace sevrin::platform
