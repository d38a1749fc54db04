#pragma once

#include <string>

namespace sevrin::platform {

// Whether the process may change the host's network configuration: an
// elevated administrator on Windows, CAP_NET_ADMIN in the effective set on
// Linux.
bool IsUserAdministrator();

// What that right is called here ("administrator rights"), and how a user
// grants it, as one phrase for a status line.
std::string AddressRightName();
std::string AddressRightHint();

}  // namespace sevrin::platform
