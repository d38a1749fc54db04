#include <windows.h>
// Needs the types of windows.h.
#include <shlobj.h>

#include "platform/Privileges.h"

namespace sevrin::platform {

bool IsUserAdministrator() {
    // True only in an elevated process, which is what adding an address needs.
    return ::IsUserAnAdmin() != FALSE;
}

}  // namespace sevrin::platform

namespace sevrin::platform {

std::string AddressRightName() {
    return "administrator rights";
}

std::string AddressRightHint() {
    return "restart Sevrin as administrator";
}

}  // namespace sevrin::platform
