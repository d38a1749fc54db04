#pragma once

#include <string>

namespace sevrin::platform {

// The user's own folders for this program's files ("sevrin" below the
// platform's per-user roots). Empty when the platform gives no usable root.
struct UserFolders {
    std::string config;  // settings the user edits
    std::string state;   // logs
    std::string data;    // records the user keeps (the shot log)

    // From the environment of this process.
    static UserFolders Current();

    // Which names the help texts and messages give these folders: the XDG
    // variables, or the Windows ones (%APPDATA%, %LOCALAPPDATA%).
    enum class Naming { Xdg, Windows };
    static Naming SystemNaming();
};

}  // namespace sevrin::platform
