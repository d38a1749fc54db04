#pragma once

namespace sevrin::platform {

// Whether the process may change the host's network configuration: an
// elevated administrator on Windows, CAP_NET_ADMIN in the effective set on
// Linux.
bool IsUserAdministrator();

}  // namespace sevrin::platform
